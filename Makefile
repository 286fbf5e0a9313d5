# The front door: make demo, make test.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
DEMO_PROGRAMS := twinpurge notelink postdef postindef

.PHONY: all build demo $(addprefix demo-,$(DEMO_PROGRAMS)) test install package bench fuzz clean

all: build

# Installs what a goal needs ($(1): nothing more, test or bench), configures
# once and builds ($(2): the targets, all when empty).
define configure_and_build
	@scripts/install-deps $(1)
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS) $(2)
endef

build:
	$(call configure_and_build,,)

# A program on fresh copies of the sample catalogs in $(BUILD)/demo:
# make demo runs twinpurge; make demo-notelink, demo-postdef, demo-postindef
# and demo-twinpurge run one program each.
demo: demo-twinpurge

$(addprefix demo-,$(DEMO_PROGRAMS)): demo-%: build
	rm -rf $(BUILD)/demo
	mkdir -p $(BUILD)/demo
	cp $(BUILD)/samples/*.SET $(BUILD)/samples/*.DAT $(BUILD)/samples/*.NDX $(BUILD)/demo/
	@scripts/demo-hint $*
	cd $(BUILD)/demo && ../bin/$*

test:
	$(call configure_and_build,test,)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The programs, the tools and their manual pages into $(DESTDIR)$(PREFIX):
# bin/ and share/man/man1/ (make install PREFIX=$$HOME/.local, or
# DESTDIR=/tmp/stage for a staged install).
PREFIX ?= /usr/local
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# A Debian package, $(BUILD)/zortools_VERSION_ARCH.deb, of what make install
# installs, into /usr (installs dpkg-dev and file, which CPack needs).
package:
	$(call configure_and_build,package,)
	rm -f $(BUILD)/zortools_*.deb
	cd $(BUILD) && cpack -G DEB

# The index kit's benchmark (Google Benchmark), then postdef and twinpurge end to
# end under a pseudo-terminal, each against its floor, on catalogs kept in
# $(BUILD)/bench-data; results in bench/results.md, this run's report in
# $(BUILD)/bench/programs_results.md. BENCH_ARGS passes options on, e.g.
# BENCH_ARGS="--sizes 10000,100000 --runs 3".
bench:
	$(call configure_and_build,bench,--target indexkit_bench programs_bench)
	$(BUILD)/bench/indexkit_bench
	$(BUILD)/bench/programs_bench --programs $(BUILD)/bin --data $(BUILD)/bench-data \
	  --report $(BUILD)/bench/programs_results.md $(BENCH_ARGS)

# The index kit's fuzz target (libFuzzer, clang), for FUZZ_SECONDS, from
# seeds made by mkindex; findings are left in $(FUZZ_BUILD)/corpus.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
fuzz:
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DZORTOOLS_FUZZ=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target indexkit_fuzz mkindex
	mkdir -p $(FUZZ_BUILD)/corpus $(FUZZ_BUILD)/seeds
	seq 1 400 | sed 's/^/TITLE /' > $(FUZZ_BUILD)/seeds/keys.txt
	$(FUZZ_BUILD)/bin/mkindex --key-length 12 $(FUZZ_BUILD)/seeds/keys.txt $(FUZZ_BUILD)/seeds/keys.ndx
	seq 1 400 > $(FUZZ_BUILD)/seeds/numbers.txt
	$(FUZZ_BUILD)/bin/mkindex --numeric $(FUZZ_BUILD)/seeds/numbers.txt $(FUZZ_BUILD)/seeds/numbers.ndx
	printf '\000\003\007TITLE 1\011TITLE 399\000' | cat - $(FUZZ_BUILD)/seeds/keys.ndx > $(FUZZ_BUILD)/corpus/keys
	printf '\001\002\0037.0\00212' | cat - $(FUZZ_BUILD)/seeds/numbers.ndx > $(FUZZ_BUILD)/corpus/numbers
	$(FUZZ_BUILD)/fuzz/indexkit_fuzz -max_total_time=$(FUZZ_SECONDS) -timeout=5 -rss_limit_mb=2048 \
	  $(FUZZ_BUILD)/corpus

clean:
	rm -rf $(BUILD) $(FUZZ_BUILD)
