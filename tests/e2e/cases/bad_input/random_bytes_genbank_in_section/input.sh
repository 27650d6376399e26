printf 'LOCUS       RND 100 bp\nACCESSION   RND1\nORIGIN\n' > "$1"
sh "$(dirname "$0")/../make_random_bytes.sh" 8607 >> "$1"
