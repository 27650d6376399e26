# The records every format case reads.
cp "$(dirname "$0")/../two_records.fa" "$1"
