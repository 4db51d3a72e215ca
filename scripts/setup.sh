#!/usr/bin/env bash
# Installs what a fresh machine lacks to build and test the project (Debian packages).
set -euo pipefail
need=()
command -v cmake >/dev/null || need+=(cmake)
command -v ninja >/dev/null || need+=(ninja-build)
command -v g++ >/dev/null || need+=(g++)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
[ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
# clang 14 with libFuzzer (scripts/fuzz.sh).
command -v clang++-14 >/dev/null || need+=(clang-14)
ls /usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 || need+=(libclang-rt-14-dev)
# OpenJDK 17 (the Java bridge's JVM and our jar) and the fonts its renderer draws with.
javac -version 2>&1 | grep -q '^javac 17\.' || need+=(openjdk-17-jdk-headless)
[ -d /usr/share/fonts/truetype/dejavu ] || need+=(fonts-dejavu-core)
# OpenSSL 3 (the cipher of secured macros).
[ -f /usr/include/openssl/evp.h ] || need+=(libssl-dev)
# libpng and libjpeg (the image module's PNG and JFIF output).
[ -f /usr/include/png.h ] || need+=(libpng-dev)
[ -f /usr/include/jpeglib.h ] || need+=(libjpeg-dev)
if [ ${#need[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}"
fi
