/*
 * Decides whether a message keeps its nodes and users. Filter tries each sub-query as an output
 * query, then as a source query, collects the results and reduces them by the envelope's
 * operation. Output criteria are judged against the message's last output through filterOutput.
 */
#include "common/proto/jobs/source_filter.h"

#include <vector>

#include "common/proto/jobs/selector.h"

namespace jobs {

bool filterOutput(const service::ActionOutputQuery& query, const ActionOutput& output) {
  // With both success and failed set no output passes, as one of the two checks rejects it.
  if (query.success() && !output.success()) return false;
  if (query.failed() && output.success()) return false;
  if (!query.stringbodycompare().empty() && output.stringbody().find(query.stringbodycompare()) == std::string::npos) {
    return false;
  }
  if (!query.errorstringcompare().empty() &&
      output.errorstring().find(query.errorstringcompare()) == std::string::npos) {
    return false;
  }
  return true;
}

ActionMessage Filter(const SourceFilter& filter, const ActionMessage& message) {
  std::vector<bool> results;
  const ActionOutput* last = GetLastOutput(message);
  for (const auto& sub : filter.query().subqueries()) {
    service::ActionOutputQuery output_query;
    service::SourceSingleQuery source_query;
    // Unpack returns an error that is empty on success, so the negation means decoded. A sub-query
    // of neither type adds no result.
    if (!Unpack(sub, &output_query)) {
      // The inequality applies the negation: a match (true) with not_ set (true) gives false.
      if (last != nullptr) results.push_back(filterOutput(output_query, *last) != output_query.not_());
    } else if (!Unpack(sub, &source_query)) {
      results.push_back(!source_query.not_());
    }
  }
  if (reduceQueryBooleans(results, filter.query().operation())) return message;
  return WithUsers(WithNodes(message, {}), {});
}

}  // namespace jobs
