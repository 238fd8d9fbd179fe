#!/bin/sh
# Runs the compiler through ccache with the source folder as its base, so that build folders
# side by side share one cache.
CCACHE_BASEDIR="$(cd "$(dirname "$0")/.." && pwd)"
export CCACHE_BASEDIR
exec ccache "$@"
