#!/usr/bin/env bash
echo "make demo: the command-line checker is not built yet"
