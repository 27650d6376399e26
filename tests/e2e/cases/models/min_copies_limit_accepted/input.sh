cp "$(dirname "$0")/../repeats.fa" "$1"
