# The front door: make demo, make test.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
DEMO_PROGRAMS := twinpurge notelink postdef postindef

.PHONY: all build demo $(addprefix demo-,$(DEMO_PROGRAMS)) test clean

all: build

build:
	@scripts/install-deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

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
	@scripts/install-deps test
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD)
