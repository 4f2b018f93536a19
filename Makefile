# Thin driver over CMake so that a newcomer needs only `make demo` and `make test`.
PREFIX ?= /usr/local
DESTDIR ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD := build/release
TESTBUILD := build/sanitize
FUZZBUILD := build/fuzz
FUZZ_SECONDS ?= 60
BASE ?= HEAD
TREES ?= 1000

.PHONY: all build test demo install clean bench fuzz compare deb
SHELL := /bin/bash

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DDIRWEAVE_TESTS=OFF -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

# Every test, then the name of each one skipped (or left in part) and why.
test:
	cmake -S . -B $(TESTBUILD) -DCMAKE_BUILD_TYPE=Sanitize >/dev/null
	cmake --build $(TESTBUILD) -j $(JOBS)
	cd $(TESTBUILD) && status=0 && { ctest --output-on-failure -j $(JOBS) || status=$$?; } && \
	  bash $(CURDIR)/tests/skipped_report.sh . && exit $$status

demo: build
	sh examples/run-demo.sh $(BUILD)/dirweave

install: build
	cmake -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null
	DESTDIR=$(DESTDIR) cmake --install $(BUILD)

# A Debian package of the tool, built for /usr: build/deb/dirweave_VERSION_ARCH.deb.
# With Debian's hardening flags, stripped; MAINTAINER_CALL=..., MAINTAINER_NAME=...,
# MAINTAINER_MAILBOX=..., MAINTAINER_ADDRESS=... and CREDIT_LINE=... name this
# build's maintainer (the defaults are placeholders).
deb:
	MAINTAINER_CALL="$(MAINTAINER_CALL)" MAINTAINER_NAME="$(MAINTAINER_NAME)" \
	  MAINTAINER_MAILBOX="$(MAINTAINER_MAILBOX)" MAINTAINER_ADDRESS="$(MAINTAINER_ADDRESS)" \
	  CREDIT_LINE="$(CREDIT_LINE)" sh dist/make-deb.sh . build/deb $(JOBS)

bench: build
	bash bench/run.sh $(BUILD)/dirweave $(BUILD)/make_bbs

# The build of BASE (a git revision) and this tree on TREES random BBS trees:
# every page, list, MAIL.IN, log and console must be the same (a restructuring
# changes no output).
compare: build
	rm -rf build/compare && mkdir -p build/compare/src
	git archive $(BASE) | tar -x -C build/compare/src
	cmake -S build/compare/src -B build/compare/build -DCMAKE_BUILD_TYPE=Release -DDIRWEAVE_TESTS=OFF >/dev/null
	cmake --build build/compare/build -j $(JOBS) --target dirweave
	tests/compare_runs.sh build/compare/build/dirweave $(BUILD)/dirweave $(BUILD)/random_bbs $(TREES)

# Each fuzz target runs FUZZ_SECONDS on a copy of its seed corpus; whatever it
# finds is left in build/fuzz/artifacts/ and fails the target.
fuzz:
	CC=clang CXX=clang++ cmake -S . -B $(FUZZBUILD) -DCMAKE_BUILD_TYPE=Debug -DDIRWEAVE_FUZZ=ON -DDIRWEAVE_TESTS=OFF >/dev/null
	cmake --build $(FUZZBUILD) -j $(JOBS) --target readline_fuzz config_fuzz run_fuzz labels_fuzz
	mkdir -p $(FUZZBUILD)/artifacts
	for t in readline config run labels; do \
	  rm -rf $(FUZZBUILD)/corpus-$$t && cp -R fuzz/corpus/$$t $(FUZZBUILD)/corpus-$$t && \
	  echo "== $${t}_fuzz for $(FUZZ_SECONDS) s" && \
	  $(FUZZBUILD)/$${t}_fuzz -max_total_time=$(FUZZ_SECONDS) -timeout=20 -rss_limit_mb=2048 \
	    -max_len=65536 -print_final_stats=1 -artifact_prefix=$(FUZZBUILD)/artifacts/$$t- \
	    $(FUZZBUILD)/corpus-$$t 2>&1 | grep -E '^(#[0-9]+ +DONE|stat::number_of_executed_units|==[0-9]+==ERROR|SUMMARY|artifact_prefix)' ; \
	  test $${PIPESTATUS[0]:-0} -eq 0 || exit 1; \
	done

clean:
	rm -rf build
