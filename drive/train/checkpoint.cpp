// The checkpoint file: the payload's parts in a fixed order, framed by a head line, the version,
// the length and a hash.
#include "train/checkpoint.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "agent/state_bytes.h"
#include "runtime/detail/file_writer.h"
#include "train/line_log.h"
#include "train/run_files.h"
#include "train/vehicle_state.h"

namespace drive {

namespace {

// Turns a whole run_checkpoint into bytes and back, and does the same for networks and for an
// agent. write_checkpoint lets payload_of flatten the struct and puts the frame around it;
// read_checkpoint checks that frame from the outside in and only then hands the payload to
// read_payload. Nothing in the bytes names a field, so each put function and its get partner must
// handle the same fields, in the same order and with the same widths. Agent state travels through
// the payload as one opaque text, which itself nests the bytes of three networks.
constexpr char kHead[] = "drive_train checkpoint\n";

void put_result(byte_writer &w, const eval_result &r) {
  w.put<uint64_t>(r.episodes);
  w.put<uint64_t>(r.steps);
  w.put<uint64_t>(r.laps);
  w.put<uint64_t>(r.lapped);
  w.put_vector(r.blocks);
  // No count goes before these numbers: the reader relies on its own kEpisodeEnds. A change of
  // that constant shifts every later field, so it needs a new kCheckpointVersion.
  for (size_t e = 0; e < kEpisodeEnds; ++e) w.put<uint64_t>(r.ends[e]);
  w.put<int64_t>(r.best_score);
  w.put<int64_t>(r.score_sum);
  w.put<uint64_t>(r.redrawn);
}

eval_result get_result(byte_reader &r) {
  eval_result e;
  e.episodes = r.get<uint64_t>();
  e.steps = r.get<uint64_t>();
  e.laps = r.get<uint64_t>();
  e.lapped = r.get<uint64_t>();
  e.blocks = r.get_vector<uint64_t>();
  for (size_t k = 0; k < kEpisodeEnds; ++k) e.ends[k] = r.get<uint64_t>();
  e.best_score = r.get<int64_t>();
  e.score_sum = r.get<int64_t>();
  e.redrawn = r.get<uint64_t>();
  return e;
}

void put_pair(byte_writer &w, const pair_files &p) {
  w.put_text(p.main);
  w.put_text(p.target);
  w.put<int64_t>(p.score);
}

pair_files get_pair(byte_reader &r) {
  pair_files p;
  p.main = r.get_text();
  p.target = r.get_text();
  p.score = r.get<int64_t>();
  return p;
}

void put_position(byte_writer &w, const train_position &p) {
  w.put<uint64_t>(p.episode);
  w.put<uint8_t>(p.in_episode ? 1 : 0);
  w.put<uint64_t>(p.steps);
  w.put<uint64_t>(p.entered);
  const train_outcome &o = p.so_far;
  w.put<uint64_t>(o.episodes);
  w.put<uint64_t>(o.total_steps);
  w.put<uint64_t>(o.laps);
  w.put<int64_t>(o.best);
  w.put<uint8_t>(o.has_best ? 1 : 0);
  w.put<uint64_t>(o.pairs_written);
  // The two pairs have the same shape and lie side by side, so swapping them on one side only
  // would pass the length, hash and end checks and silently exchange the files.
  put_pair(w, o.best_pair);
  put_pair(w, o.best_named);
  w.put<double>(o.seconds);
  const run_totals &t = p.totals;
  w.put<uint64_t>(t.episode);
  w.put<uint64_t>(t.total_steps);
  w.put<int64_t>(t.best);
  w.put<uint8_t>(t.has_best ? 1 : 0);
  w.put<uint64_t>(t.laps);
  // Four bytes, unlike the eight of seconds above; get_position must ask for the same width.
  w.put<float>(t.epsilon);
}

train_position get_position(byte_reader &r) {
  train_position p;
  p.episode = r.get<uint64_t>();
  p.in_episode = r.get<uint8_t>() != 0;
  p.steps = r.get<uint64_t>();
  p.entered = r.get<uint64_t>();
  train_outcome &o = p.so_far;
  o.episodes = r.get<uint64_t>();
  o.total_steps = r.get<uint64_t>();
  o.laps = r.get<uint64_t>();
  o.best = r.get<int64_t>();
  o.has_best = r.get<uint8_t>() != 0;
  o.pairs_written = r.get<uint64_t>();
  o.best_pair = get_pair(r);
  o.best_named = get_pair(r);
  o.seconds = r.get<double>();
  run_totals &t = p.totals;
  t.episode = r.get<uint64_t>();
  t.total_steps = r.get<uint64_t>();
  t.best = r.get<int64_t>();
  t.has_best = r.get<uint8_t>() != 0;
  t.laps = r.get<uint64_t>();
  t.epsilon = r.get<float>();
  return p;
}

std::string payload_of(const run_checkpoint &c) {
  std::string out;
  byte_writer w(out);
  // Lists of texts or rows are written by hand with their count first, which is what read_payload
  // loops on.
  w.put<uint64_t>(c.words.size());
  for (const std::string &word : c.words) w.put_text(word);
  w.put<uint32_t>(c.seed);
  w.put_text(c.random);
  w.put_text(c.agent);
  w.put<uint8_t>(c.has_learner ? 1 : 0);
  // Written even when has_learner is false, so the layout never depends on a flag. The same holds
  // for each row's second result below.
  w.put_text(c.learner);
  put_position(w, c.position);
  w.put<uint64_t>(c.csv_length);
  w.put<uint64_t>(c.csv_hash);
  w.put_vector(c.plot_scores);
  w.put_vector(c.plot_steps);
  w.put_vector(c.plot_evaluations);
  w.put<uint8_t>(c.has_evaluation ? 1 : 0);
  w.put<uint64_t>(c.rows.size());
  for (const evaluation_row &row : c.rows) {
    w.put<uint64_t>(row.steps);
    w.put<double>(row.seconds);
    w.put<uint64_t>(row.episode);
    put_result(w, row.result);
    w.put<uint8_t>(row.has_second ? 1 : 0);
    put_result(w, row.second);
    w.put<uint8_t>(row.best ? 1 : 0);
  }
  w.put<uint64_t>(c.kept_row);
  w.put<uint64_t>(c.next_evaluation);
  w.put_text(c.kept_network);
  w.put<uint64_t>(c.eval_csv_length);
  w.put<uint64_t>(c.eval_csv_hash);
  return out;
}

bool read_payload(const std::string &payload, run_checkpoint &c) {
  byte_reader r(payload.data(), payload.size());
  const auto nb_words = r.get<uint64_t>();
  // The reader's state is tested before every round, so a count larger than the bytes behind it
  // ends the loop soon after the first failed read instead of running to nb_words.
  for (uint64_t k = 0; r.ok() && k < nb_words; ++k) c.words.push_back(r.get_text());
  c.seed = r.get<uint32_t>();
  c.random = r.get_text();
  c.agent = r.get_text();
  c.has_learner = r.get<uint8_t>() != 0;
  c.learner = r.get_text();
  c.position = get_position(r);
  c.csv_length = r.get<uint64_t>();
  c.csv_hash = r.get<uint64_t>();
  c.plot_scores = r.get_vector<int64_t>();
  c.plot_steps = r.get_vector<uint64_t>();
  c.plot_evaluations = r.get_vector<evaluation_point>();
  c.has_evaluation = r.get<uint8_t>() != 0;
  const auto nb_rows = r.get<uint64_t>();
  for (uint64_t k = 0; r.ok() && k < nb_rows; ++k) {
    evaluation_row row;
    row.steps = r.get<uint64_t>();
    row.seconds = r.get<double>();
    row.episode = r.get<uint64_t>();
    row.result = get_result(r);
    row.has_second = r.get<uint8_t>() != 0;
    row.second = get_result(r);
    row.best = r.get<uint8_t>() != 0;
    c.rows.push_back(std::move(row));
  }
  c.kept_row = r.get<uint64_t>();
  c.next_evaluation = r.get<uint64_t>();
  c.kept_network = r.get_text();
  c.eval_csv_length = r.get<uint64_t>();
  c.eval_csv_hash = r.get<uint64_t>();
  // Three conditions: no read ran short, no bytes are left over, and the command line has at least
  // one word, since a started run has its argv[0].
  return r.ok() && r.at_end() && !c.words.empty();
}

}  // namespace

// A const object at namespace scope has internal linkage by default; the extern declaration in the
// header makes this the one definition the other files link to.
const char *const kCheckpointName = "checkpoint.drive";

std::string checkpoint_path(const std::string &dir) { return path_in(dir, kCheckpointName); }

bool write_checkpoint(const std::string &path, const run_checkpoint &c, std::string &reason) {
  const std::string payload = payload_of(c);
  std::string file = kHead;
  byte_writer w(file);
  w.put<uint32_t>(kCheckpointVersion);
  w.put<uint64_t>(payload.size());
  // Goes straight into the string that w appends to, so the payload lands between the length just
  // written and the hash that follows.
  file += payload;
  w.put<uint64_t>(line_hash(kLineHashStart, payload.data(), payload.size()));
  std::string why;
  // Zero means success here, the reverse of this function's own result.
  if (neurons::detail::write_whole_file(path, file, why) == 0) return true;
  reason = "cannot write the checkpoint " + why;
  return false;
}

bool read_checkpoint(const std::string &path, run_checkpoint &c, std::string &reason) {
  // Binary mode keeps line-end translation away from the payload, whose bytes may hold any value.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    reason = "cannot read the checkpoint " + path + ": " + std::strerror(errno);
    return false;
  }
  // The extra parentheses around the first iterator keep the line from being parsed as a function
  // declaration.
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    reason = "cannot read the checkpoint " + path + ": " + std::strerror(errno);
    return false;
  }
  // Leaves out the terminating zero: the array has 24 bytes, the head line in the file 23.
  const size_t head = sizeof kHead - 1;
  // compare stops at the end of a shorter file and then reports a difference, so an empty or tiny
  // file is refused here. Past this test the file has at least head bytes, which the subtraction
  // below needs.
  if (file.compare(0, head, kHead) != 0) {
    reason = "cannot read the checkpoint " + path + ": not a checkpoint of drive_train";
    return false;
  }
  byte_reader r(file.data() + head, file.size() - head);
  const auto version = r.get<uint32_t>();
  const auto length = r.get<uint64_t>();
  // Tested before the length and the hash, so that a file of another format is reported as such
  // and not as damaged. A file too short to hold both numbers falls through to the next check.
  if (r.ok() && version != kCheckpointVersion) {
    reason = "cannot read the checkpoint " + path + ": written in format " +
             std::to_string(version) + ", this drive_train reads format " +
             std::to_string(kCheckpointVersion);
    return false;
  }
  // Bytes before the payload: 23 + 4 + 8 = 35. A payload of 100 bytes thus makes a file of 35 +
  // 100 + 8 = 143.
  const size_t framed = head + sizeof(uint32_t) + sizeof(uint64_t);
  if (!r.ok() || file.size() < framed || length != file.size() - framed - sizeof(uint64_t)) {
    reason = "cannot read the checkpoint " + path + ": the file is cut short or has bytes past its end";
    return false;
  }
  const std::string payload = file.substr(framed, length);
  uint64_t hash = 0;
  // Copied out because the hash follows a payload of any length and need not be aligned for a
  // 64-bit read.
  std::memcpy(&hash, file.data() + framed + length, sizeof hash);
  if (hash != line_hash(kLineHashStart, payload.data(), payload.size())) {
    reason = "cannot read the checkpoint " + path + ": its bytes changed since it was written";
    return false;
  }
  // Filled apart from c, so the caller's checkpoint stays as it was when the contents are refused.
  run_checkpoint read;
  if (!read_payload(payload, read)) {
    reason = "cannot read the checkpoint " + path + ": its contents are not those of a run";
    return false;
  }
  c = std::move(read);
  return true;
}

std::string network_bytes(const neurons_TYPE_FLOAT *net) {
  std::string out;
  byte_writer w(out);
  size_t layers = 0;
  // The layers form a linked list without a stored length, so a first walk counts them and a
  // second writes them. A null net gives a count of 0 and nothing more.
  for (const neurons_TYPE_FLOAT *l = net; l != nullptr; l = l->next) ++layers;
  w.put<uint64_t>(layers);
  for (const neurons_TYPE_FLOAT *l = net; l != nullptr; l = l->next) {
    w.put<uint64_t>(l->iteration);
    w.put<float>(l->initial_learning_rate);
    w.put<float>(l->learning_rate);
    w.put<float>(l->decay_rate);
    w.put<uint64_t>(l->epochs_drop);
    const tensor_TYPE_FLOAT *weights = l->weight_in;
    // A layer without incoming weights still writes an empty array, which keeps the number of
    // fields per layer constant for restore_network.
    if (weights == nullptr)
      w.put_array<float>(nullptr, 0);
    else
      w.put_array(weights->x, weights->dim->rank);
  }
  return out;
}

bool restore_network(neurons_TYPE_FLOAT *net, const std::string &bytes) {
  byte_reader r(bytes.data(), bytes.size());
  size_t layers = 0;
  for (const neurons_TYPE_FLOAT *l = net; l != nullptr; l = l->next) ++layers;
  // Compared before any layer is touched, so a network of another depth is left unchanged.
  if (r.get<uint64_t>() != layers) return false;
  for (neurons_TYPE_FLOAT *l = net; r.ok() && l != nullptr; l = l->next) {
    l->iteration = r.get<uint64_t>();
    l->initial_learning_rate = r.get<float>();
    l->learning_rate = r.get<float>();
    l->decay_rate = r.get<float>();
    l->epochs_drop = r.get<uint64_t>();
    // Here the live network, not the bytes, decides how many weights are asked for.
    if (l->weight_in == nullptr)
      r.get_array<float>(nullptr, 0);
    else
      r.get_array(l->weight_in->x, l->weight_in->dim->rank);
  }
  return r.ok() && r.at_end();
}

std::string agent_state_bytes(const RL_agent *a) {
  std::string out;
  byte_writer w(out);
  const nework_qlearning *n = a->networks;
  w.put_text(network_bytes(n->main));
  w.put_text(network_bytes(n->target));
  w.put_text(network_bytes(n->best));
  // The parameters are written as one value, not member by member, so a change to the struct
  // changes the format too.
  w.put<qlearning_params>(*a->params);
  const status_qlearning *s = a->status;
  std::vector<int64_t> best_scores;
  // The linked list is flattened from front to back; restore_agent_state pushes the scores at the
  // back and so gets the same order.
  for (const node_list_TYPE_L_INT *node = s->best_scores->begin; node != nullptr; node = node->next)
    best_scores.push_back(static_cast<int64_t>(node->value));
  w.put_vector(best_scores);
  w.put<int64_t>(s->steps_since_sync);
  w.put<uint64_t>(s->total_steps);
  w.put<uint64_t>(s->episode);
  w.put<int32_t>(s->last_action);
  const vehicle_state v = save_vehicle(a->vehicle);
  w.put_vector(v.position);
  w.put<float>(v.direction);
  w.put<float>(v.speed);
  w.put_vector(v.sensors);
  w.put_vector(v.old_sensors);
  w.put<game_status>(v.status);
  w.put_vector(v.visited);
  return out;
}

bool restore_agent_state(RL_agent *a, const std::string &bytes) {
  byte_reader r(bytes.data(), bytes.size());
  nework_qlearning *n = a->networks;
  // Declarators of one declaration are initialised from left to right, so the texts are read in
  // the order they were written.
  const std::string main = r.get_text(), target = r.get_text(), best = r.get_text();
  const auto params = r.get<qlearning_params>();
  const std::vector<int64_t> best_scores = r.get_vector<int64_t>();
  const auto steps_since_sync = r.get<int64_t>();
  const auto total_steps = r.get<uint64_t>();
  const auto episode = r.get<uint64_t>();
  const auto last_action = r.get<int32_t>();
  vehicle_state v;
  v.position = r.get_vector<float>();
  v.direction = r.get<float>();
  v.speed = r.get<float>();
  v.sensors = r.get_vector<float>();
  v.old_sensors = r.get_vector<float>();
  v.status = r.get<game_status>();
  v.visited = r.get_vector<unsigned char>();
  const vehicle *now = a->vehicle;
  // Everything has been read into locals by now, and the vehicle's sizes are compared with those
  // of the live one. A refusal here leaves the agent untouched.
  if (!r.ok() || !r.at_end() || best_scores.empty() ||
      v.position.size() != now->position->dim->rank ||
      v.sensors.size() != now->sensors->dim->rank ||
      v.old_sensors.size() != now->old_sensors->dim->rank ||
      v.visited.size() != now->blocks->nb_blocks)
    return false;
  // From here on a refusal can leave the agent half restored: if target fails, main already holds
  // the new weights, while parameters, status and vehicle are still the old ones.
  if (!restore_network(n->main, main) || !restore_network(n->target, target) ||
      !restore_network(n->best, best))
    return false;
  *a->params = params;
  status_qlearning *s = a->status;
  // The list is emptied first, or the saved scores would be added behind those the agent already
  // has.
  remove_all_list_in_TYPE_L_INT(s->best_scores);
  for (int64_t score : best_scores) push_back_list_TYPE_L_INT(s->best_scores, score);
  s->steps_since_sync = steps_since_sync;
  s->total_steps = total_steps;
  s->episode = episode;
  s->last_action = last_action;
  restore_vehicle(a->vehicle, v);
  return true;
}

}  // namespace drive
