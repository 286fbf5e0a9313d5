# SPDX-License-Identifier: MIT
# The front door: make demo, make test.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
DEMO_PROGRAMS := twinpurge notelink postdef postindef

.PHONY: all build demo demo-build $(addprefix demo-,$(DEMO_PROGRAMS)) test install uninstall \
  package bench fuzz sanitize warnings clean

all: build

# The package's maintainer and homepage, when given on the command line
# (make package ZORTOOLS_PACKAGE_MAINTAINER="Name <address>"
# ZORTOOLS_HOMEPAGE=https://...), go into the build's cache and stay there;
# packaging/metadata.cmake has their defaults.
METADATA := $(foreach v,ZORTOOLS_PACKAGE_MAINTAINER ZORTOOLS_HOMEPAGE,\
  $(if $(filter undefined,$(origin $(v))),,"-D$(v)=$($(v))"))

# Installs what a goal needs ($(1): nothing more, test or bench), configures
# once and builds ($(2): the targets, all when empty).
define configure_and_build
	@scripts/install-deps $(1)
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(METADATA)
	cmake --build $(BUILD) -j $(JOBS) $(2)
endef

build:
	$(call configure_and_build,,)

# A program on fresh copies of the sample catalogs in $(BUILD)/demo:
# make demo runs twinpurge; make demo-notelink, demo-postdef, demo-postindef
# and demo-twinpurge run one program each. They build only what a demo
# needs: the programs, zorshow to look at what a run did, and the sample
# catalogs; not the tests, the benchmarks or the fuzz seeds.
demo: demo-twinpurge

demo-build:
	$(call configure_and_build,,--target demo_programs)

$(addprefix demo-,$(DEMO_PROGRAMS)): demo-%: demo-build
	rm -rf $(BUILD)/demo
	mkdir -p $(BUILD)/demo
	cp $(BUILD)/samples/*.SET $(BUILD)/samples/*.DAT $(BUILD)/samples/*.NDX $(BUILD)/demo/
	@scripts/demo-hint $*
	cd $(BUILD)/demo && ../bin/$*

test:
	$(call configure_and_build,test,)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The programs, the tools and their manual pages into $(DESTDIR)$(PREFIX):
# bin/, share/man/man1/ and share/doc/zortools/ (make install
# PREFIX=$$HOME/.local, or DESTDIR=/tmp/stage for a staged install).
# make uninstall, with the same PREFIX and DESTDIR, takes away what it put
# there, from the record the install kept in $(BUILD)/install-records.
PREFIX ?= /usr/local
install: build
	scripts/install-tree install "$(BUILD)" "$(PREFIX)" "$(DESTDIR)"

uninstall:
	scripts/install-tree uninstall "$(BUILD)" "$(PREFIX)" "$(DESTDIR)"

# A Debian package, $(BUILD)/zortools_VERSION_ARCH.deb, of what make install
# installs, into /usr (installs dpkg-dev and file, which CPack needs).
package:
	$(call configure_and_build,package,)
	rm -f $(BUILD)/zortools_*.deb
	cd $(BUILD) && cpack -G DEB

# The index kit's benchmark (Google Benchmark), then postdef, postindef and
# twinpurge end to end under a pseudo-terminal, each against its floor, warm
# and cold, with their journals in $(BUILD)/bench-data/journals, on catalogs
# kept in $(BUILD)/bench-data; results in bench/results.md, this run's report
# in $(BUILD)/bench/programs_results.md. BENCH_ARGS passes options on, e.g.
# BENCH_ARGS="--sizes 10000,100000 --runs 3 --cache warm".
bench:
	$(call configure_and_build,bench,--target indexkit_bench programs_bench)
	$(BUILD)/bench/indexkit_bench
	$(BUILD)/bench/programs_bench --programs $(BUILD)/bin --data $(BUILD)/bench-data \
	  --report $(BUILD)/bench/programs_results.md $(BENCH_ARGS)

# The fuzz targets (libFuzzer, clang, ASan and UBSan), each for FUZZ_SECONDS,
# from seeds made by the catalog and index builders and the checked-in
# regression inputs; FUZZ_FLAGS adds libFuzzer options (CI: -seed=1).
# Findings are left in $(FUZZ_BUILD)/corpus/TARGET and crashes as
# $(FUZZ_BUILD)/TARGET-crash-*.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?= indexkit catalog rules journal
FUZZ_FLAGS ?=
fuzz:
	@scripts/install-deps fuzz
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DZORTOOLS_FUZZ=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_seeds $(addsuffix _fuzz,$(FUZZ_TARGETS))
	$(FUZZ_BUILD)/fuzz/fuzz_seeds $(FUZZ_BUILD)/seeds
	set -e; for target in $(FUZZ_TARGETS); do \
	  mkdir -p $(FUZZ_BUILD)/corpus/$$target; \
	  echo "fuzz: $$target for $(FUZZ_SECONDS) s"; \
	  $(FUZZ_BUILD)/fuzz/$${target}_fuzz -max_total_time=$(FUZZ_SECONDS) -timeout=5 \
	    -rss_limit_mb=2048 -print_final_stats=1 $(FUZZ_FLAGS) \
	    -artifact_prefix=$(FUZZ_BUILD)/$$target- $(FUZZ_BUILD)/corpus/$$target \
	    $(FUZZ_BUILD)/seeds/$$target tests/fuzz/regressions/$$target; \
	done

# Everything built with -fsanitize=address,undefined (gcc) in its own build
# directory, and the whole test suite run there, end-to-end tests included.
# Warnings are not errors here: the sanitizers' code makes gcc warn of
# uninitialised values inside the standard library (std::regex).
SANITIZE_BUILD ?= build-sanitize
sanitize:
	@scripts/install-deps sanitize
	cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORTOOLS_SANITIZE=ON \
	  -DZORTOOLS_WERROR=OFF
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $(JOBS)

# Everything, tests included, built with gcc and with clang (which warns
# where gcc does not), every warning an error; nothing is run.
WARNINGS_BUILD ?= build-warnings
warnings:
	@scripts/install-deps warnings
	set -e; for compiler in g++ clang++; do \
	  cmake -S . -B $(WARNINGS_BUILD)/$$compiler -DCMAKE_CXX_COMPILER=$$compiler \
	    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORTOOLS_WERROR=ON; \
	  cmake --build $(WARNINGS_BUILD)/$$compiler -j $(JOBS); \
	done

clean:
	rm -rf $(BUILD) $(FUZZ_BUILD) $(SANITIZE_BUILD) $(WARNINGS_BUILD)
