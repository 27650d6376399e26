sh "$(dirname "$0")/../make_random_bytes.sh" 8607 > "$1"
