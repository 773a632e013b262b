# The two commands of the README: `make demo` and `make test`. Both install
# what is missing first, then build what they need through the CMake presets.
JOBS ?= $(shell nproc)

.PHONY: all deps native asan tsan win32 fuzz test demo dist bench clean

all: native win32

deps:
	@bash scripts/install-deps.sh

native asan tsan win32 fuzz: deps
	@cmake --preset $@ >/dev/null
	@cmake --build build/$@ -j $(JOBS)

test: deps
	@bash scripts/run-tests.sh

demo: deps
	@bash scripts/demo.sh

dist: deps
	@bash scripts/dist.sh

clean:
	rm -rf build
