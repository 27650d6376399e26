# Writes 4096 pseudo-random bytes (all 256 values, NUL and newline included)
# to standard output: the Park-Miller generator from seed $1, one byte from
# the top 8 of its 31 bits per step. Every product stays below 2^46, so any
# awk computes the same sequence exactly.
fmt=$(awk -v seed="$1" 'BEGIN { x = seed; for (i = 0; i < 4096; i++) { x = (x * 16807) % 2147483647; printf "\\%03o", int(x / 8388608) } }')
printf "$fmt"
