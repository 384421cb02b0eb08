/*
 * Makes altered copies of the message that travels between actions and maintains its output chain.
 * Functions that swap nodes or users build on CopyWithout; those that record an error or a skip
 * copy the whole message and go through AppendOutput, which stamps the time. Outputs are added at
 * the end, so the last one is the newest.
 */
#include "common/proto/jobs/action_message.h"

#include <chrono>
#include <cstdint>

namespace jobs {
namespace {

int32_t NowUnixSeconds() {
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
  // Values beyond 2147483647 wrap around: 2147483648 seconds gives -2147483648.
  return static_cast<int32_t>(static_cast<uint32_t>(secs));  // kept to 32 bits
}

// A copy of `message` without the member that the caller replaces.
enum class Leave { kNodes, kUsers };
// Copies member by member to avoid duplicating a list that is about to be replaced. A member added
// to the message type must be added here as well, or the WithNode and WithUser families will drop
// it.
ActionMessage CopyWithout(const ActionMessage& message, Leave leave) {
  ActionMessage copy;
  // Guarded because mutable_event would create an empty event in the copy and make it count as
  // present.
  if (message.has_event()) *copy.mutable_event() = message.event();
  if (leave != Leave::kNodes) *copy.mutable_nodes() = message.nodes();
  if (leave != Leave::kUsers) *copy.mutable_users() = message.users();
  *copy.mutable_activities() = message.activities();
  *copy.mutable_outputchain() = message.outputchain();
  return copy;
}

}  // namespace

void AppendOutput(ActionMessage* message, ActionOutput* output) {
  // Done before the copy below so that the stored output carries the same time; a time that is
  // already set is kept.
  if (output->time() == 0) output->set_time(NowUnixSeconds());
  *message->add_outputchain() = *output;
}

const ActionOutput* GetLastOutput(const ActionMessage& message) {
  // Without this check an empty chain would be indexed at -1.
  if (message.outputchain_size() == 0) return nullptr;
  // Points into `message`, so it must not be used after the message is gone or its chain has been
  // changed.
  return &message.outputchain(message.outputchain_size() - 1);
}

google::protobuf::RepeatedPtrField<ActionOutput>* GetOutputs(ActionMessage* message) {
  // Gives direct access to the chain; outputs added through it are not stamped with a time.
  return message->mutable_outputchain();
}

ActionMessage WithNode(const ActionMessage& message, const tree::Node* node) {
  ActionMessage copy = CopyWithout(message, Leave::kNodes);
  if (node != nullptr) *copy.add_nodes() = *node;
  return copy;
}

ActionMessage WithNodes(const ActionMessage& message, const std::vector<tree::Node>& nodes) {
  ActionMessage copy = CopyWithout(message, Leave::kNodes);
  for (const auto& n : nodes) *copy.add_nodes() = n;
  return copy;
}

ActionMessage WithUser(const ActionMessage& message, const idm::User* user) {
  ActionMessage copy = CopyWithout(message, Leave::kUsers);
  if (user != nullptr) *copy.add_users() = *user;
  return copy;
}

ActionMessage WithUsers(const ActionMessage& message, const std::vector<idm::User>& users) {
  ActionMessage copy = CopyWithout(message, Leave::kUsers);
  for (const auto& u : users) *copy.add_users() = u;
  return copy;
}

ActionMessage WithError(const ActionMessage& message, const dorvu::Error& error) {
  ActionMessage copy = message;
  // A fresh output has time 0, so AppendOutput stamps it with the current time.
  ActionOutput output;
  output.set_errorstring(error.Message());
  AppendOutput(&copy, &output);
  return copy;
}

ActionMessage WithIgnore(const ActionMessage& message) {
  ActionMessage copy = message;
  ActionOutput output;
  output.set_ignored(true);
  AppendOutput(&copy, &output);
  return copy;
}

}  // namespace jobs
