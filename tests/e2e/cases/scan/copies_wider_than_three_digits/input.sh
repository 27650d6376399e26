# 2000 bases of ac on 60-base lines (33 full lines and one of 20).
i=0; { printf 'SEQUENCE: wide\n'
while [ $i -lt 33 ]; do printf 'acacacacacacacacacacacacacacacacacacacacacacacacacacacacacac\n'; i=$((i+1)); done
printf 'acacacacacacacacacac\n//\n'; } > "$1"
