# Two records of one line each, longer than the stream's pieces of 65536
# bytes, with repeats across the pieces' borders.
fill() { awk -v n="$1" 'BEGIN { s = "aacgtt"; while (length(s) < n) s = s s; printf "%s", substr(s, 1, n) }'; }
{
  echo ">one"
  fill 65530; printf acacacacacac; fill 65530; printf gatagatagatagatagata; fill 10000; echo
  echo ">two"
  fill 131068; printf cagcagcagcag; echo
  printf acacacacgt
} > "$1"
