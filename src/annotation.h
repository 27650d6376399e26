// An annotation file (GFF3 or GTF, plain or compressed as the inputs are)
// read into the features of each record it names, for the locus context of
// FASTA and normal-format input.
#ifndef KALMOT_ANNOTATION_H
#define KALMOT_ANNOTATION_H

#include <string>
#include <unordered_map>

#include "feature_table.h"

/// The features of the kinds placed around loci, by seqid (percent-decoded).
/// GFF3: lines of one type that share an ID are one feature in parts (a
/// CDS over its exons), and an mRNA with exon children has those exons as
/// its parts; GTF: the CDS lines of a transcript_id are one feature. The
/// types five_prime_UTR and three_prime_UTR (also 5UTR, 3UTR) stand for
/// 5'UTR and 3'UTR, mobile_genetic_element for mobile_element. Names:
/// gene=, else locus_tag=, else a gene's Name=; GTF gene_name, else
/// gene_id. A line that is not a GFF3 or GTF line ends the run.
std::unordered_map<std::string, feature_list> read_annotation(const char* path, unsigned threads);

#endif
