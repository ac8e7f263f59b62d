#!/bin/sh
# The compiler launcher of the compile-only build (QM_COMPILE_ONLY, the `clang` preset): nothing
# of that build is linked or run, so each source is only checked (parsed, its templates
# instantiated, every warning emitted) without generating code, and an empty object file stands
# for it. Precompiled headers are written as usual, for the sources that use them.
# Usage: compile_check.sh <compiler> <compiler arguments...>
for arg; do
  case "$arg" in
    c++-header | c-header) exec "$@" ;;
  esac
done
object=""
previous=""
for arg; do
  if [ "$previous" = "-o" ]; then
    object="$arg"
  fi
  previous="$arg"
done
"$@" -fsyntax-only || exit
if [ -n "$object" ]; then
  : >"$object"
fi
