#!/bin/sh
# Runs clinfo through the ICD loader with libvesk.so as the only vendor and checks what it lists: one
# platform "ZOV Platform" with one GPU "Vesk-P11" and its extensions, contexts made on the NULL platform for the
# default, GPU and all types and none for CPU, the work-group multiple of the kernel clinfo builds from source, and
# no failed query.
#   check_clinfo.sh <run_with_icd.sh> <library> <clinfo>
set -eu
output=$("$1" "$2" "$3") || { echo "clinfo failed"; printf '%s\n' "$output"; exit 1; }
printf '%s\n' "$output"
status=0
expect() {
    printf '%s\n' "$output" | grep -Eq "$1" || { echo "MISSING: $1"; status=1; }
}
expect '^Number of platforms +1$'
expect '^  Platform Name +ZOV Platform$'
expect '^  Platform Vendor +ZOV$'
expect '^  Platform Version +OpenCL 2\.0 '
expect '^  Platform Extensions function suffix +ZOV$'
expect '^Number of devices +1$'
expect '^  Device Name +Vesk-P11$'
expect '^  Device Type +GPU$'
expect '^  Device Available +Yes$'
expect '^  Address bits +32, Little-Endian$'
expect '^  Max work item sizes +256x256x256$'
expect '^  Device Extensions +cl_khr_global_int32_base_atomics .* cl_khr_icd .* cl_zov_shared_virtual_memory$'
expect '^  clGetDeviceIDs\(NULL, CL_DEVICE_TYPE_ALL, \.\.\.\) +Success \[ZOV\]$'
expect '^  clCreateContext\(NULL, \.\.\.\) \[default\] +Success \[ZOV\]$'
for type in DEFAULT GPU ALL; do
    expect "^  clCreateContextFromType\\(NULL, CL_DEVICE_TYPE_$type\\) +Success \\(1\\)$"
done
expect '^  clCreateContextFromType\(NULL, CL_DEVICE_TYPE_CPU\) +No devices found in platform$'
expect '^    Device Name +Vesk-P11$'
expect '^  Preferred work group size multiple \(kernel\) +4$'
unexpected=$(printf '%s\n' "$output" | grep -E '<[^>]*error|Invalid|Unknown' || true)
if [ -n "$unexpected" ]; then
    echo "FAILED QUERIES:"
    printf '%s\n' "$unexpected"
    status=1
fi
exit $status
