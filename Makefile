# The two commands of a fresh machine:
#   make run    build, then run Quorble on the bundled example (EXAMPLE=examples/NAME.txt for another)
#   make test   install what the tests need (as root), build, run every test
#   make check  the quick loop: the unit and end-to-end tests of one build (build-test), without
#               the sanitizer build, the fuzz targets or the install and package tests
# and for putting Quorble in place:
#   make install      the programs, libquorble, the Python module, manual pages, bash completion,
#                     examples and documents under PREFIX (/usr/local unless given), below DESTDIR
#                     when that is given; it builds only what it installs
#   make uninstall    removes what make install put there, with the same PREFIX and DESTDIR
#   make deb          builds the Debian packages quorble, libquorble1, libquorble-dev and
#                     python3-quorble, out/NAME_VERSION-1_ARCH.deb, from scratch
#   make wasm         the JavaScript module, libquorble compiled to WebAssembly with emscripten,
#                     as an npm package in build-wasm/package (npm pack there makes the tarball)
#   make web          the playground page in build-web/: static files only (HTML, CSS, JavaScript
#                     and the module's wasm), served by any static server, for instance
#                     python3 -m http.server -d build-web
.PHONY: run build programs configure install uninstall deb wasm web test check clean

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
EXAMPLE ?= examples/bestiary.txt
CMAKE_FLAGS ?=
PREFIX ?= /usr/local
DESTDIR ?=
# Where the programs are built for run and install, and the packages for deb.
BUILD ?= build
DEB_BUILD ?= build-deb
DEB_OUT ?= out
WASM_BUILD ?= build-wasm
WEB_BUILD ?= build-web

run: build
	./$(BUILD)/quorble $(EXAMPLE)

configure:
	@scripts/ensure-packages build
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DQUORBLE_TESTS=OFF \
	  -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS) >/dev/null

build: configure
	cmake --build $(BUILD) -j $(JOBS) --target quorble

programs: configure
	cmake --build $(BUILD) -j $(JOBS)

install: programs
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD)

uninstall: configure
	DESTDIR="$(DESTDIR)" cmake --build $(BUILD) --target uninstall

# Built with all of Debian's hardening flags, from an empty build folder every time.
deb: export DEB_BUILD_MAINT_OPTIONS = hardening=+all
deb:
	@scripts/ensure-packages deb
	rm -rf $(DEB_BUILD)
	CXXFLAGS="$$(dpkg-buildflags --get CPPFLAGS) $$(dpkg-buildflags --get CXXFLAGS)" \
	LDFLAGS="$$(dpkg-buildflags --get LDFLAGS)" \
	  cmake -S . -B $(DEB_BUILD) -DCMAKE_BUILD_TYPE=Release -DQUORBLE_TESTS=OFF \
	  -DCMAKE_INSTALL_PREFIX=/usr $(CMAKE_FLAGS) >/dev/null
	cmake --build $(DEB_BUILD) -j $(JOBS) --target all debian-files
	cd $(DEB_BUILD) && cpack -G DEB >/dev/null
	mkdir -p $(DEB_OUT)
	cp $(DEB_BUILD)/quorble_*.deb $(DEB_BUILD)/libquorble1_*.deb $(DEB_BUILD)/libquorble-dev_*.deb \
	  $(DEB_BUILD)/python3-quorble_*.deb $(DEB_OUT)/
	@ls $(DEB_OUT)/quorble_*.deb $(DEB_OUT)/libquorble1_*.deb $(DEB_OUT)/libquorble-dev_*.deb \
	  $(DEB_OUT)/python3-quorble_*.deb

# emcc looks for acorn among Debian's Node modules, which a node of another origin does not search.
wasm: export NODE_PATH := /usr/share/nodejs$(if $(NODE_PATH),:$(NODE_PATH))
wasm:
	@scripts/ensure-packages wasm
	emcmake cmake -S . -B $(WASM_BUILD) -DCMAKE_BUILD_TYPE=Release -DQUORBLE_TESTS=OFF \
	  $(CMAKE_FLAGS) >/dev/null
	cmake --build $(WASM_BUILD) -j $(JOBS)
	@ls $(WASM_BUILD)/package

web: wasm
	@scripts/ensure-packages web
	scripts/build-web $(WASM_BUILD)/package $(WEB_BUILD)
	@echo "The page is in $(WEB_BUILD)/: python3 -m http.server -d $(WEB_BUILD), then open http://localhost:8000/"

test:
	@scripts/ensure-packages test
	scripts/run-tests

check:
	@scripts/ensure-packages check
	scripts/run-tests check

clean:
	rm -rf build build-test build-sanitize build-fuzz build-rel build-deb build-wasm build-web out
