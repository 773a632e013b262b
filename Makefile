# The two commands of the README: `make demo` and `make test`. Both install
# what is missing first, then build what they need through the CMake presets.
JOBS ?= $(shell nproc)

.PHONY: all deps native asan tsan win32 fuzz test demo dist bench screenshots install clean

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

# After a Wine test run: the fresh dialog screenshots into docs/, losslessly
# compressed (a test checks that the committed ones are).
screenshots:
	@python3 scripts/screenshots-to-docs.py build/win32/screenshots docs/screenshots

# The command-line checker, the plug-in it loads, its manual page and bash
# completion under PREFIX (default /usr/local; DESTDIR for staging), the
# program and the plug-in without their debug information.
PREFIX ?= /usr/local
install: native
	@DESTDIR=$(DESTDIR) cmake --install build/native --prefix $(PREFIX) --strip

clean:
	rm -rf build
