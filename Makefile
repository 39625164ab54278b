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

.PHONY: all setup build plugins host sanitize fuzz-targets fuzz demo test bench footprint change-set clean

all: build demo

setup:
	@scripts/setup.sh

plugins: setup
	@cmake --preset arm >/dev/null
	@cmake --build --preset arm -j $(JOBS)

host: setup
	@cmake --preset native >/dev/null
	@cmake --build --preset native -j $(JOBS)

build: plugins host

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

test: build sanitize fuzz-targets
	@cd $(NATIVE_BUILD) && ctest -j $(JOBS) --output-on-failure
	@cd $(SANITIZE_BUILD) && ctest -j $(JOBS) --output-on-failure -E '$(SANITIZE_SKIP)'
	@cd $(FUZZ_BUILD) && ctest -j $(JOBS) --output-on-failure

bench: build
	@cmake --build $(NATIVE_BUILD) --target bench

# Regenerates Vandreth's code-point table from the C library's CP932 converter.
change-set: host
	@$(NATIVE_BUILD)/tests/sjis/gen_change_set sjis/change_set.cpp

footprint: setup
	@scripts/footprint.sh

clean:
	rm -rf build
