# The two commands of the README: `make run` and `make test`.  Each installs
# what is missing (as root), configures and builds.
BUILD    ?= build
JOBS     ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX   ?= /usr/local
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")

.PHONY: all deps configure build run test clean

all: build

deps:
	@scripts/deps.sh

$(BUILD)/.configured: CMakeLists.txt
	cmake -S . -B $(BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	@touch $@

configure: deps $(BUILD)/.configured

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The program works on the current folder; run it in run/ of the checkout.
run: build
	@mkdir -p run
	cd run && ../$(BUILD)/airticket

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD)
