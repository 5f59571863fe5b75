// Self-training: a coding model from the genome's long ORFs, its scores calibrated on ORFs it did
// not learn from, and a start model learned from the genes it calls, round by round until the
// calls settle. The coding model is not trained again on the calls: on every genome measured that
// made the calls worse (it learns the genes called wrongly as coding DNA and takes their
// stretches out of the non-coding DNA), so the calls only ever teach the start model.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "finder.h"
#include "seqtally_core.h"

namespace tallyfind {

// The sequences a coding model is trained on, as seqtally takes them: coding on their own
// strand from start to stop codon, non-coding on the direct strand.
struct TrainingSet {
  std::vector<std::string> coding, noncoding;
  std::int64_t coding_letters = 0;
};

// Long ORFs of the genome as the first training set: each ORF from its first start codon, at
// least `min_length` letters, taken longest first and overlapping a longer one taken by at most
// 60 letters; the non-coding set is what lies outside them.
TrainingSet long_orf_set(const std::vector<SequenceWork>& work, std::int64_t min_length);

// The length above which ORFs of this genome are mostly genes: where an ORF that long turns up
// by chance, in a sequence of the genome's letters without genes, less than once per
// kChanceGenes expected genes (about one per kilobase).
std::int64_t long_orf_length(const std::vector<SequenceWork>& work, const Codons& codons);

// The training set of the genes called: complete genes of at least `min_length` letters, which
// chance ORFs rarely reach; non-coding between all genes called.
TrainingSet called_set(const std::vector<SequenceWork>& work, std::int64_t min_length);

// The highest order, up to kMaxTrainedOrder, at which the coding letters give every transition
// of every frame kLettersPerEntry letters on average.
int order_for(std::int64_t coding_letters);
inline constexpr int kMaxTrainedOrder = 5;
inline constexpr std::int64_t kLettersPerEntry = 100;

struct TrainedCodingModel {
  std::string bytes;  // the matrix file
  std::shared_ptr<const scoring::Scorer> scorer;
};
// Trains a model of `order` on `set`; nullopt when nothing could be trained.
std::optional<TrainedCodingModel> train_coding_model(const TrainingSet& set, int order,
                                                     const seqtally::HeaderTexts& texts);

// The ORFs of the complete genes called of at least `min_length` letters (genes sure to be
// genes), each with all its start codons, what the gene from each scores without the start
// model, and where each lies against the genes called before it.
std::vector<StartGroup> start_groups(const std::vector<SequenceWork>& work, std::int64_t min_length,
                                     const LengthPrior& prior);

// The factor that makes the coding scores of `tables` calibrated log odds: the slope of a
// logistic regression of gene against non-coding on the scores of stretches of kCalibration
// letters, read in frame from the genes of `held_out` and from its non-coding records wherever
// a frame of either strand is free of stop codons (as a candidate is). A Markov chain's ratios
// of overlapping windows count the same evidence several times over; scaled, a short gene's
// score weighs what it should against the length prior and the start model. 1 when the set is
// too small to tell.
double coding_calibration(const CodingTables& tables, const TrainingSet& held_out,
                          const Codons& codons, double stopless_bits);
inline constexpr int kCalibration = 150;

struct SelfTrainingReport {
  double calibration = 1;
  int order = 0;
  std::int64_t long_orf_length = 0;
  std::size_t long_orfs = 0;       // the first training set's genes
  int rounds = 0;                  // start-model rounds run
  std::vector<std::string> notes;  // one line per round
};

// Trains the models from the genome and leaves the genes of the last model in `work`.
// nullopt when no model could be trained: fewer than kMinLongOrfs long ORFs (too little
// sequence; a model of a related genome given with -m serves then) or no memory.
inline constexpr std::size_t kMinLongOrfs = 50;
std::optional<TrainedCodingModel> self_train(std::vector<SequenceWork>& work, GeneModel& model,
                                             const FinderSettings& settings,
                                             const seqtally::HeaderTexts& texts,
                                             SelfTrainingReport& report);

// The same with a coding model given: its calibration and the start model are learned from the
// genome, and `work` is left with the genes.
void fit_given_model(std::vector<SequenceWork>& work, GeneModel& model,
                     const FinderSettings& settings, SelfTrainingReport& report);

}  // namespace tallyfind
