// What the annotation readers share: the kinds of feature and the message for a sequence the
// genome lacks.
#include "annotation.h"

#include <algorithm>

namespace annotation {

FeatureType feature_type(std::string_view key) {
  if (key == "CDS") return FeatureType::kCds;
  if (key == "gene") return FeatureType::kGene;
  if (key == "pseudogene") return FeatureType::kPseudogene;
  if (key.size() >= 3 && key.substr(key.size() - 3) == "RNA") return FeatureType::kRna;
  return FeatureType::kOther;
}

std::string missing_sequence_message(std::string_view name,
                                     const std::vector<SequenceRecord>& genome) {
  std::string message = "the genome has no sequence \"" + std::string(name) + "\"; it has";
  if (genome.empty()) return message + " none";
  message += ":";
  const std::size_t shown = std::min(genome.size(), kNamesShown);
  for (std::size_t i = 0; i < shown; ++i) {
    message += i == 0 ? " " : ", ";
    message += genome[i].name;
  }
  if (genome.size() > shown) message += " and " + std::to_string(genome.size() - shown) + " more";
  return message;
}

}  // namespace annotation
