#!/bin/sh
# Runs the program that defines its own xrand and sign and the one that does not; the library
# must train and answer the same in both.
set -eu
own=$("$1") || { echo "the program with its own names failed"; exit 1; }
plain=$("$2") || { echo "the program without its own names failed"; exit 1; }
if [ "$own" != "$plain" ]; then
  echo "a program's own xrand or sign changed what the library computes:"
  echo "with them:";    echo "$own"
  echo "without them:"; echo "$plain"
  exit 1
fi
