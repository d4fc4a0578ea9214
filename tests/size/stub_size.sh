#!/bin/sh
# stub_size.sh IMAGE LIMIT: fails when the stub image is larger than LIMIT bytes.
# Every setup and every download carries the stub, so its size is checked on
# every build; the limit is the build's KELPIX_STUB_SIZE_LIMIT.
image=$1 limit=$2
size=$(stat -c %s "$image") || exit 1
echo "$(basename "$image"): $size bytes, limit $limit"
if [ "$size" -gt "$limit" ]; then
  echo "the stub grew past its limit by $((size - limit)) bytes" >&2
  exit 1
fi
