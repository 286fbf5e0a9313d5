# The front door: make demo, make test.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build demo test bench fuzz clean

all: build

build:
	@scripts/install-deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

# notelink on a fresh copy of the sample catalog; type BOOKS (or books) at
# the prompt.
demo: build
	rm -rf $(BUILD)/demo
	mkdir -p $(BUILD)/demo
	cp $(BUILD)/samples/BOOKS.SET $(BUILD)/samples/BOOKS.DAT $(BUILD)/demo/
	@echo "Sample catalog in $(BUILD)/demo: at the prompt type BOOKS"
	cd $(BUILD)/demo && ../bin/notelink

test:
	@scripts/install-deps test
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The index kit's benchmark (Google Benchmark); results in bench/results.md.
bench:
	@scripts/install-deps bench
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS) --target indexkit_bench
	$(BUILD)/bench/indexkit_bench

clean:
	rm -rf $(BUILD)
