#!/usr/bin/perl
# Reads a TAP stream with Perl's TAP::Parser, as prove does, and prints what
# it found: the version, the plan, whether it held, the failed test numbers
# with each one's YAML message, and every parse error.
use strict;
use warnings;
use TAP::Parser;

my $parser = TAP::Parser->new({ source => $ARGV[0] });
my $last;
while (my $r = $parser->next) {
    $last = $r->number if $r->is_test;
    print "failed $last: ", $r->data->{message}, "\n" if $r->is_yaml && ref $r->data eq 'HASH';
}
print "version ", $parser->version, "\n";
print "plan ", $parser->plan, " ", ($parser->is_good_plan ? "good" : "bad"), "\n";
print "passed ", scalar($parser->passed), " failed ", join(",", $parser->failed) || "none", "\n";
print "error $_\n" for $parser->parse_errors;
