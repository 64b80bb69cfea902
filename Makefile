# The two commands of a fresh machine:
#   make run    build, then run Quorble on the bundled example
#   make test   install what the tests need (as root), build, run every test
.PHONY: run build test clean

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
EXAMPLE ?= examples/bestiary.txt
CMAKE_FLAGS ?=

run: build
	./build/quorble $(EXAMPLE)

build:
	@scripts/ensure-packages build
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQUORBLE_TESTS=OFF $(CMAKE_FLAGS) >/dev/null
	cmake --build build -j $(JOBS) --target quorble

test:
	@scripts/ensure-packages test
	scripts/run-tests

clean:
	rm -rf build build-test build-sanitize build-fuzz build-rel
