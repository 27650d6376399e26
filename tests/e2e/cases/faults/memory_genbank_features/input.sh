#!/bin/sh
# A record whose FEATURES table lists three million genes: its features
# take more memory than the address space the case allows.
awk 'BEGIN {
  print "LOCUS       MANY 8 bp    DNA     linear   SYN 01-JAN-2000"
  print "ACCESSION   M1"
  print "FEATURES             Location/Qualifiers"
  for (i = 0; i < 3000000; i++) print "     gene            1..8"
  print "ORIGIN"
  print "        1 acacacac"
  print "//"
}' >"$1"
