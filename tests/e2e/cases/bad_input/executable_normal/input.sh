sh "$(dirname "$0")/../make_executable.sh" "$1"
