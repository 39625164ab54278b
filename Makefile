# Thin front over CMake. `make` sets up, builds the eight plugins and
# scanhost, and runs a short demo; `make test` runs the whole suite.
JOBS ?= $(shell nproc)
MAKEFLAGS += --no-print-directory
NATIVE_BUILD := build/native
SANITIZE_BUILD := build/sanitize
FUZZ_BUILD := build/fuzz
# `make fuzz`: seconds per target, targets at a time.
FUZZ_SECONDS ?= 300
FUZZ_JOBS ?= 4
# Scripts that only check the ARM tree's objects run once, in the plain tree.
SANITIZE_SKIP := ^(Build|ObjectChecks)\.

.PHONY: all setup build plugins host sanitize fuzz-targets fuzz demo test bench footprint change-set clean \
	debug-plugins coverage

all: build demo

setup:
	@JOBS=$(JOBS) scripts/setup.sh

plugins: setup
	@cmake --preset arm >/dev/null
	@cmake --build --preset arm -j $(JOBS)

host: setup
	@cmake --preset native >/dev/null
	@cmake --build --preset native -j $(JOBS)

build: plugins host

# The eight objects again with DWARF information, in build/plugins-debug/.
debug-plugins: plugins
	@cmake --build --preset arm --target debug-plugins -j $(JOBS)

# Everything native again under ASan and UBSan.
sanitize: plugins
	@cmake --preset sanitize >/dev/null
	@cmake --build --preset sanitize -j $(JOBS)

fuzz-targets: plugins host
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz --target fuzz_targets -j $(JOBS)

fuzz: fuzz-targets
	@tests/fuzz/run_all.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_JOBS)

demo: build
	@scripts/demo.sh

test: build debug-plugins sanitize fuzz-targets
	@cd $(NATIVE_BUILD) && ctest -j $(JOBS) --output-on-failure
	@cd $(SANITIZE_BUILD) && LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp \
		ctest -j $(JOBS) --output-on-failure -E '$(SANITIZE_SKIP)'
	@cd $(FUZZ_BUILD) && ctest -j $(JOBS) --output-on-failure

# The suite again with line coverage of the ARM objects: build/coverage/.
coverage: build debug-plugins
	@JOBS=$(JOBS) tests/debug/coverage_report.sh

bench: build
	@cmake --build $(NATIVE_BUILD) --target bench

# Regenerates Vandreth's code-point table from the C library's CP932 converter.
change-set: host
	@$(NATIVE_BUILD)/tests/sjis/gen_change_set sjis/change_set.cpp

footprint: setup
	@scripts/footprint.sh

clean:
	rm -rf build
