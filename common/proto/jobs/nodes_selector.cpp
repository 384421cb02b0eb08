/*
 * Finds the nodes an action works on and narrows a message to the nodes an action accepts. Select
 * produces nodes on a channel, either from literal paths or by streaming a search, and ends with
 * an empty item as the completion signal. Filter tests the nodes already in a message against the
 * same kind of selector, using evaluateSingleQuery for each sub-query. The two read a selector
 * differently: Select takes paths in preference to the query and uses only the first sub-query,
 * while Filter demands both and combines all decoded sub-queries.
 */
#include "common/proto/jobs/nodes_selector.h"

#include <string_view>
#include <vector>

#include "common/log/field.h"
#include "common/processlog/process_logger.h"
#include "common/proto/jobs/selector.h"
#include "common/proto/tree/client.h"
#include "common/proto/tree/node.h"
#include "common/proto/tree/node_log.h"
#include "common/protoutil/compact_text.h"

namespace jobs {
namespace {

// The last element of a slash-separated path: trailing slashes removed first,
// "." for an empty path and "/" for a path of slashes only.
std::string_view BaseName(std::string_view path) {
  if (path.empty()) return ".";
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  // Without this return, "/" would be cut after its only slash and give an empty name. For
  // "/a/b//" the slashes are stripped first, leaving "/a/b" and so "b".
  if (path == "/") return path;
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Empty items are kept and nothing is trimmed: "a,,b" gives "a", "" and "b", and an empty text
// gives one empty item.
std::vector<std::string> Split(std::string_view text, char sep) {
  std::vector<std::string> items;
  size_t start = 0;
  while (true) {
    const size_t at = text.find(sep, start);
    if (at == std::string_view::npos) {
      items.emplace_back(text.substr(start));
      return items;
    }
    items.emplace_back(text.substr(start, at - start));
    start = at + 1;
  }
}

// A star counts only at the ends: "*.JPG" tests the ending, "img*" the beginning and "*img*" any
// position, all ignoring case. Without a star at either end the name must be equal, case included.
// A lone "*" leaves an empty search text, which every name contains.
bool MatchesFileName(const std::string& pattern, const std::string& name) {
  const bool left = pattern.starts_with('*');
  const bool right = pattern.ends_with('*');
  if (!left && !right) return name == pattern;
  std::string_view search = pattern;
  while (!search.empty() && search.front() == '*') search.remove_prefix(1);
  while (!search.empty() && search.back() == '*') search.remove_suffix(1);
  const std::string lower_name = ToLowerUnicode(name);
  const std::string lower_search = ToLowerUnicode(search);
  if (left && right) return lower_name.find(lower_search) != std::string::npos;
  if (right) return lower_name.starts_with(lower_search);
  return lower_name.ends_with(lower_search);
}

// The directory part is cut first, so a dot in "/a.b/readme" does not count and the result is
// empty. Only the last dot matters: "x.tar.gz" gives "gz".
std::string Extension(const std::string& name) {
  std::string_view last = name;
  if (const size_t slash = last.rfind('/'); slash != std::string_view::npos) last = last.substr(slash + 1);
  const size_t dot = last.rfind('.');
  return dot == std::string_view::npos ? std::string() : std::string(last.substr(dot + 1));
}

}  // namespace

bool MultipleSelection(const NodesSelector& selector) { return selector.collect(); }

dorvu::Error Select(const NodesSelector& selector, std::shared_ptr<dorvu::micro::Client> client,
                    const dorvu::context::Context& ctx, NodeChannel& objects) {
  // Given paths win over a query. The nodes carry nothing but their path; whether they exist is
  // not looked up.
  if (selector.pathes_size() > 0) {
    for (const std::string& path : selector.pathes()) {
      tree::Node node;
      node.set_path(path);
      // A failed send means that nobody receives any more, so this return leaves out the
      // completion. Every other way out of the function sends it, because the reader waits for it.
      if (!objects.Send(std::move(node))) return SelectionStopped(ctx);
    }
    objects.Send(std::nullopt);
    return {};
  }
  if (!selector.has_query() || selector.query().subqueries_size() == 0) {
    objects.Send(std::nullopt);
    return {};
  }
  tree::Query query;
  // The error tests true on failure. The completion goes out before the error is returned, so that
  // the reader can finish with no nodes.
  if (dorvu::Error e = Unpack(selector.query().subqueries(0), &query)) {
    objects.Send(std::nullopt);
    return e;
  }
  // Free text or content criteria need "varlo.grpc.search"; a query without both goes to
  // "varlo.grpc.tree".
  const std::string service =
      std::string("varlo.grpc.") + (query.freestring().empty() && query.content().empty() ? "tree" : "search");
  tree::SearchRequest request;
  *request.mutable_query() = query;
  request.set_details(true);
  auto stream = tree::NewSearcherClient(service, std::move(client))->Search(ctx, request);
  if (!stream.ok()) {
    objects.Send(std::nullopt);
    return stream.error();
  }
  const dorvu::log::StructuredLogger logger = dorvu::log::Logger(ctx);
  // The callback gives a pointer into the response, or null for a response that carries no node.
  const StreamEnd end = ForwardStream(**stream, objects, [&](tree::SearchResponse& response) -> tree::Node* {
    if (!response.has_node()) return nullptr;
    logger.Debug("Search Request with query received Node", {tree::ZapPath(&response.node())});
    return response.mutable_node();
  });
  if (end.stopped) return SelectionStopped(ctx);
  logger.Debug("Finished Search Request with query", {dorvu::log::String("q", dorvu::protoutil::CompactText(query))});
  objects.Send(std::nullopt);
  // A receive that failed midway still ends with a completion above, so the nodes sent before it
  // remain usable and the failure is reported separately.
  return end.failure;
}

std::string NodeName(const tree::Node& node) {
  std::string name = tree::GetStringMeta(node, "name");
  if (name.empty()) name = std::string(BaseName(node.path()));
  return name;
}

// The criteria are joined by AND, and one left at zero or empty is skipped. Bounds are inclusive:
// with a minimum size of 10, a node of size 10 passes and one of 9 does not.
bool evaluateSingleQuery(const tree::Query& q, const tree::Node& node) {
  if (q.pathprefix_size() > 0) {
    const std::vector<std::string> prefixes(q.pathprefix().begin(), q.pathprefix().end());
    if (!contains(prefixes, node.path(), /*prefix=*/true, /*lower=*/false)) return false;
  }
  if (q.minsize() > 0 && node.size() < q.minsize()) return false;
  if (q.maxsize() > 0 && node.size() > q.maxsize()) return false;
  if (q.mindate() > 0 && node.mtime() < q.mindate()) return false;
  if (q.maxdate() > 0 && node.mtime() > q.maxdate()) return false;
  // The type limits the result only when it is COLLECTION or LEAF; another value lets both kinds
  // through.
  if (q.type() == tree::COLLECTION && tree::IsLeaf(node)) return false;
  if (q.type() == tree::LEAF && !tree::IsLeaf(node)) return false;
  if (!q.filename().empty() && !MatchesFileName(q.filename(), NodeName(node))) return false;
  // The criterion is a comma-separated list of which one match is enough: "jpg,png" accepts
  // "photo.PNG", as case is ignored here.
  if (!q.extension().empty() &&
      !contains(Split(q.extension(), ','), Extension(NodeName(node)), /*prefix=*/false, /*lower=*/true)) {
    return false;
  }
  return true;
}

ActionMessage Filter(const NodesSelector& selector, const ActionMessage& message) {
  if (message.nodes_size() == 0 || selector.all()) return message;
  const std::vector<std::string> paths(selector.pathes().begin(), selector.pathes().end());
  std::vector<tree::Query> queries;
  const bool has_query = selector.has_query() && selector.query().subqueries_size() > 0;
  if (has_query) {
    // Decoded once before the loop over the nodes, so the cost does not grow with their number.
    for (const auto& sub : selector.query().subqueries()) {
      tree::Query q;
      if (!Unpack(sub, &q)) queries.push_back(std::move(q));
    }
  }
  std::vector<tree::Node> kept;
  for (const tree::Node& node : message.nodes()) {
    // Paths must match in full here, unlike the path prefixes of a query. A node that passes still
    // has to satisfy the query, if there is one.
    if (!paths.empty() && !contains(paths, node.path(), /*prefix=*/false, /*lower=*/false)) continue;
    if (has_query) {
      std::vector<bool> results;
      results.reserve(queries.size());
      // Each sub-query gives one result per node, and the operation of the selector's query
      // decides how they combine.
      for (const tree::Query& q : queries) results.push_back(evaluateSingleQuery(q, node));
      if (!reduceQueryBooleans(results, selector.query().operation())) continue;
    }
    kept.push_back(node);
  }
  return WithNodes(message, kept);
}

}  // namespace jobs
