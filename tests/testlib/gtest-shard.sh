#!/usr/bin/env bash
# Usage: gtest-shard.sh NAME INDEX TOTAL COMMAND...  (NAME: the report's)
# Runs COMMAND, a GoogleTest program, as shard INDEX (from 0) of TOTAL: the
# program runs every TOTAL-th of its tests. Where GTEST_OUTPUT names a folder
# ("xml:DIR/"), the shard writes its report there as NAME.xml, so that
# shards running at once do not write one report over another.
set -u
name=$1 index=$2 total=$3; shift 3
export GTEST_SHARD_INDEX=$index GTEST_TOTAL_SHARDS=$total
case "${GTEST_OUTPUT:-}" in
  xml:*/) export GTEST_OUTPUT="$GTEST_OUTPUT$name.xml" ;;
esac
exec "$@"
