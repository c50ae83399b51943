// neurons.drive: the driving track as an environment with the calling conventions of gymnasium
// (reset -> (obs, info), step -> (obs, reward, terminated, truncated, info)), one track (Env) or
// many stepped together in one call (VecEnv). The spaces and the Python-side names are added by
// neurons/drive.py.
#include <pybind11/stl.h>

#include "common.h"

#ifdef NEURONS_PYTHON_DRIVE
#include <drive/env.h>

#include <climits>
#include <cstring>
#include <optional>

namespace neurons_python {

namespace {

// Indexed by the ending code of neurons_drive_info, so the order is fixed by the library's codes:
// code 4 reads "score_floor". bind_drive exports the same six names in the same order as ENDINGS,
// and the two lists have to change together.
constexpr const char *ending_names[] = {"running", "crash",       "reverse",
                                        "stall",   "score_floor", "step_limit"};

// The bound 6 is the length of ending_names; a code outside 0 to 5 gives "unknown" instead of
// reading past the table.
const char *ending_name(int32_t ending) {
  return ending >= 0 && ending < 6 ? ending_names[ending] : "unknown";
}

// error_already_set takes over the Python error that is pending when it is built, so
// PyErr_SetString has to come first. The Error class is looked up in the module at the time of the
// throw.
[[noreturn]] void raise_error_text(const std::string &text) {
  PyErr_SetString(py::module_::import("neurons._neurons").attr("Error").ptr(), text.c_str());
  throw py::error_already_set();
}

// Reads the last error the library recorded, so call it straight after the call that refused,
// before another library call. With a null or empty reason the text falls back to the operation,
// as in "reset: refused".
[[noreturn]] void raise_drive_error(const char *operation) {
  const char *reason = neurons_drive_last_error();
  std::string text = reason && *reason ? reason : std::string(operation) + ": refused";
  PyErr_SetString(py::module_::import("neurons._neurons").attr("Error").ptr(), text.c_str());
  throw py::error_already_set();
}

// None is stored as an empty string, which render() and render_mode() turn back into None. A mode
// given as "" is refused like any other text that is not "ansi". Both constructors run this before
// they create the environment, so a refusal here leaves nothing to release.
std::string checked_render_mode(const std::optional<std::string> &mode) {
  if (mode && *mode != "ansi")
    throw py::value_error("render_mode: None or \"ansi\" (a text frame), not \"" + *mode + "\"");
  return mode ? *mode : std::string();
}

// The ending is given as its name here, while VecEnv's infos_dict keeps the numeric codes in an
// array.
py::dict info_dict(const neurons_drive_info &info) {
  py::dict d;
  d["steps"] = info.steps;
  d["blocks"] = info.blocks;
  d["laps"] = info.laps;
  d["score"] = info.score;
  d["block"] = info.block;
  d["ending"] = ending_name(info.ending);
  return d;
}

// A negative row count asks for the one-dimensional observation of a single track; any other
// count, 0 included, gives a table with one row per track.
py::array_t<float> new_obs(py::ssize_t rows) {
  if (rows < 0) return py::array_t<float>(std::vector<py::ssize_t>{NEURONS_DRIVE_OBS});
  return py::array_t<float>(std::vector<py::ssize_t>{rows, NEURONS_DRIVE_OBS});
}

// A seed as the C interface takes it: -1 for None (the stream goes on), else the value, whose
// range the environment checks.
int64_t seed_value(py::handle seed) {
  if (seed.is_none()) return -1;
  // Numpy integers pass through __index__, while a float such as 3.0 has none and is refused
  // rather than rounded.
  if (!py::isinstance<py::int_>(seed) && !py::hasattr(seed, "__index__"))
    throw py::type_error("reset: seed is an integer from 0 to 4294967295, or None");
  // PyNumber_Index returns a new reference, which reinterpret_steal takes over without raising the
  // count. The result is null when __index__ itself raised, and that Python error is then passed
  // on.
  py::int_ value = py::reinterpret_steal<py::int_>(PyNumber_Index(seed.ptr()));
  if (!value) throw py::error_already_set();
  // The comparison is made between Python integers, before the cast, so a seed like 2**70 gets
  // this message instead of a failed conversion.
  if (value < py::int_(0) || value > py::int_(4294967295ll))
    throw py::value_error("reset: seed is from 0 to 4294967295, not " + std::string(py::str(value)));
  return value.cast<int64_t>();
}

// An action as an int32; one beyond int32 is refused here in the words of the environment's own
// refusal.
int32_t action_value(PyObject *action) {
  // Python's bool is a subclass of int and would pass PyLong_Check, so True and False have to be
  // turned away first.
  if (PyBool_Check(action) || PyFloat_Check(action) ||
      !(PyLong_Check(action) || PyIndex_Check(action)))
    throw py::type_error("step: the action is an integer (0, 1 or 2), not " +
                         std::string(py::str(py::handle(action).get_type().attr("__name__"))));
  // For a value beyond long long the conversion returns -1 and sets overflow without raising.
  // Since -1 is a valid int32, the flag has to be tested as well as the range.
  int overflow = 0;
  long long v;
  if (PyLong_Check(action)) {
    v = PyLong_AsLongLongAndOverflow(action, &overflow);
  } else {
    // This path serves numpy integers and other objects with __index__. The new reference is
    // dropped as soon as its value has been read.
    PyObject *index = PyNumber_Index(action);
    if (!index) throw py::error_already_set();
    v = PyLong_AsLongLongAndOverflow(index, &overflow);
    Py_DECREF(index);
  }
  // Only the int32 range is enforced here: 2**40 stops at this line, while 7 goes on to the
  // environment, which judges it.
  if (overflow || v < INT32_MIN || v > INT32_MAX)
    raise_error_text("step: action " + std::string(py::str(py::handle(action))) +
                     " is not 0, 1 or 2");
  return static_cast<int32_t>(v);
}

// Renders in two calls: the first, without a buffer, returns the length, and the second writes the
// text. The environment must not move between them, or the length would no longer fit the text.
std::string render_text(int64_t (*render)(const void *, size_t, char *, size_t), const void *env,
                        size_t i) {
  int64_t length = render(env, i, nullptr, 0);
  if (length < 0) raise_drive_error("render");
  // One byte more than the length leaves room for the terminating zero, and the resize below drops
  // it again: a frame of 120 characters uses a buffer of 121.
  std::string text(static_cast<size_t>(length) + 1, '\0');
  render(env, i, text.data(), text.size());
  text.resize(static_cast<size_t>(length));
  return text;
}

// Gives the single environment the signature that render_text expects; the index has no meaning
// here and is ignored.
int64_t render_one(const void *env, size_t, char *out, size_t size) {
  return neurons_drive_env_render(static_cast<const neurons_drive_env *>(env), out, size);
}
int64_t render_vec(const void *env, size_t i, char *out, size_t size) {
  return neurons_drive_vec_env_render(static_cast<const neurons_drive_vec_env *>(env), i, out,
                                      size);
}

// Owns one library environment. env_ is null after close(), so a method that hands it to the
// library calls live() first. Copying is disabled because two objects would free the same
// environment.
class Env {
 public:
  // A missing max_steps is stored and passed on as 0, so an explicit 0 means the same and also
  // reads back as None.
  Env(const std::string &track, std::optional<uint64_t> max_steps, unsigned seed,
      std::optional<std::string> render_mode)
      : render_mode_(checked_render_mode(render_mode)), track_(track),
        max_steps_(max_steps.value_or(0)) {
    env_ = neurons_drive_env_create(track.c_str(), seed, max_steps_);
    if (!env_) raise_drive_error("Env");
  }
  Env(const Env &) = delete;
  Env &operator=(const Env &) = delete;
  ~Env() { neurons_drive_env_free(env_); }

  // options is accepted for the calling convention and has no effect. The seed is checked before
  // the environment is touched, so a bad one leaves the episode as it was.
  py::tuple reset(py::handle seed, py::handle options) {
    (void)options;
    int64_t s = seed_value(seed);
    live();
    auto obs = new_obs(-1);
    neurons_drive_info info;
    if (neurons_drive_env_reset(env_, s, obs.mutable_data(), &info) != 0) raise_drive_error("reset");
    return py::make_tuple(std::move(obs), info_dict(info));
  }

  // drive_train's drivable start of episode k of a set; info["redrawn"]: the starts drawn again
  py::tuple reset_start(unsigned seed, uint32_t purpose, uint64_t episode) {
    live();
    auto obs = new_obs(-1);
    neurons_drive_info info;
    // The result is a count, with a negative value as the refusal, unlike the other calls here,
    // where any nonzero result is one.
    const int64_t redrawn =
        neurons_drive_env_reset_start(env_, seed, purpose, episode, obs.mutable_data(), &info);
    if (redrawn < 0) raise_drive_error("reset_start");
    py::dict d = info_dict(info);
    d["redrawn"] = redrawn;
    return py::make_tuple(std::move(obs), d);
  }

  py::tuple step(py::handle action) {
    // The action is converted before the library is called, so a wrong type raises without moving
    // the track.
    int32_t a = action_value(action.ptr());
    live();
    auto obs = new_obs(-1);
    float reward;
    unsigned char terminated, truncated;
    neurons_drive_info info;
    if (neurons_drive_env_step(env_, a, obs.mutable_data(), &reward, &terminated, &truncated,
                               &info) != 0)
      raise_drive_error("step");
    // PyTuple_SET_ITEM takes over the reference it is given, hence release() on the objects that
    // pybind11 owns; without it they would be freed twice. reinterpret_steal does the same for the
    // tuple itself.
    PyObject *t = PyTuple_New(5);
    PyTuple_SET_ITEM(t, 0, obs.release().ptr());
    PyTuple_SET_ITEM(t, 1, PyFloat_FromDouble(reward));
    PyTuple_SET_ITEM(t, 2, PyBool_FromLong(terminated));
    PyTuple_SET_ITEM(t, 3, PyBool_FromLong(truncated));
    PyTuple_SET_ITEM(t, 4, info_dict(info).release().ptr());
    return py::reinterpret_steal<py::tuple>(t);
  }

  py::object render() {
    live();
    // Without a render mode the result is None and no frame is built, but a closed environment has
    // already been refused above.
    if (render_mode_.empty()) return py::none();
    return py::str(render_text(render_one, env_, 0));
  }

  py::dict info() {
    live();
    neurons_drive_info info;
    if (neurons_drive_env_info(env_, &info) != 0) raise_drive_error("info");
    return info_dict(info);
  }

  void close() {
    // Clearing the pointer makes live() refuse later calls and keeps the destructor from freeing
    // the same environment again.
    neurons_drive_env_free(env_);
    env_ = nullptr;
  }

  py::object render_mode() const {
    return render_mode_.empty() ? py::object(py::none()) : py::object(py::str(render_mode_));
  }
  const std::string &track() const { return track_; }
  py::object max_steps() const {
    return max_steps_ ? py::object(py::int_(max_steps_)) : py::object(py::none());
  }

 private:
  void live() const {
    if (!env_) throw py::value_error("the environment is closed");
  }
  neurons_drive_env *env_ = nullptr;
  std::string render_mode_, track_;
  uint64_t max_steps_;
};

// Owns a group of tracks behind one library handle. infos_ is a buffer that each reset and step
// overwrites; infos_dict copies it into new arrays, so results handed out earlier do not change.
class VecEnv {
 public:
  VecEnv(const std::string &track, size_t num_envs, unsigned seed,
         std::optional<uint64_t> max_steps, size_t threads, std::optional<std::string> render_mode)
      : render_mode_(checked_render_mode(render_mode)), track_(track),
        max_steps_(max_steps.value_or(0)) {
    env_ = neurons_drive_vec_env_create(track.c_str(), num_envs, seed, max_steps_, threads);
    if (!env_) raise_drive_error("VecEnv");
    // The count is read back from the library, and it sizes each array passed to it from here on.
    // infos_ needs one record per track because reset and step write through its bare pointer.
    n_ = neurons_drive_vec_env_size(env_);
    infos_.resize(n_);
  }
  VecEnv(const VecEnv &) = delete;
  VecEnv &operator=(const VecEnv &) = delete;
  ~VecEnv() { neurons_drive_vec_env_free(env_); }

  py::tuple reset(py::handle seed, py::handle options) {
    (void)options;
    int64_t s = seed_value(seed);
    live();
    auto obs = new_obs(static_cast<py::ssize_t>(n_));
    if (neurons_drive_vec_env_reset(env_, s, obs.mutable_data(), infos_.data()) != 0)
      raise_drive_error("reset");
    // A reset ends no episode to report, so the null pointers leave final_obs and its mask out of
    // the dictionary.
    return py::make_tuple(std::move(obs), infos_dict(nullptr, nullptr, nullptr));
  }

  py::tuple step(py::handle actions_obj) {
    live();
    py::array given = py::array::ensure(actions_obj);
    if (!given) throw py::type_error("step: the actions are an array of integers, one per track");
    // Booleans and floats are refused by kind, so 1.7 is never cut to 1. An empty list fails here
    // too, since numpy makes it a float array.
    char kind = given.dtype().kind();
    if (kind != 'i' && kind != 'u')
      throw py::type_error("step: the actions are integers (0, 1 or 2), not " +
                           std::string(py::str(given.dtype())));
    // The number of axes is tested first because a zero-dimensional array has no shape(0) to read.
    // With 4 tracks, shapes (3,) and (4, 1) are both refused.
    if (given.ndim() != 1 || static_cast<size_t>(given.shape(0)) != n_)
      throw py::value_error("step: one action per track: shape (" + std::to_string(n_) +
                            ",), not " + shape_text(array_shape(given)));
    const int32_t *actions;
    // Declared outside the branch because actions may point into it until the library call
    // returns.
    py::array_t<int32_t> as_int32;
    // The library reads n_ consecutive int32 values, so only a contiguous array of exactly that
    // type is used in place. A slice with gaps, such as a[::2], takes the copying path.
    if (given.dtype().equal(py::dtype::of<int32_t>()) && (given.flags() & py::array::c_style)) {
      actions = static_cast<const int32_t *>(given.data());
    } else {
      // Other integer types, checked before any track moves: a value beyond int32 is refused
      // here in the words of the environment's own refusal. (uint64 values past int64 arrive
      // negative: refused all the same.)
      auto wide = py::array_t<int64_t, py::array::c_style | py::array::forcecast>::ensure(given);
      if (!wide) throw py::error_already_set();
      as_int32 = py::array_t<int32_t>(static_cast<py::ssize_t>(n_));
      int32_t *out = as_int32.mutable_data();
      const int64_t *in = wide.data();
      for (size_t i = 0; i < n_; ++i) {
        // The message prints the element of the given array, not the converted one, so a large
        // uint64 appears as the caller wrote it.
        if (in[i] < INT32_MIN || in[i] > INT32_MAX)
          raise_error_text("step: action " + std::string(py::str(given[py::int_(i)])) +
                           " of track " + std::to_string(i) + " is not 0, 1 or 2");
        out[i] = static_cast<int32_t>(in[i]);
      }
      actions = out;
    }
    py::ssize_t n = static_cast<py::ssize_t>(n_);
    auto obs = new_obs(n), final_obs = new_obs(n);
    py::array_t<float> rewards(n);
    py::array_t<bool> terminated(n), truncated(n);
    // The library writes one byte per flag straight into numpy's bool arrays through the casts
    // below, which needs both types to have the same size.
    static_assert(sizeof(bool) == sizeof(unsigned char));
    if (neurons_drive_vec_env_step(env_, actions, obs.mutable_data(), rewards.mutable_data(),
                                   reinterpret_cast<unsigned char *>(terminated.mutable_data()),
                                   reinterpret_cast<unsigned char *>(truncated.mutable_data()),
                                   infos_.data(), final_obs.mutable_data()) != 0)
      raise_drive_error("step");
    return py::make_tuple(std::move(obs), std::move(rewards), terminated, truncated,
                          infos_dict(&terminated, &truncated, &final_obs));
  }

  py::object render() {
    live();
    if (render_mode_.empty()) return py::none();
    // Frame i belongs to track i, and each one is sized and written separately by render_text.
    py::tuple frames(n_);
    for (size_t i = 0; i < n_; ++i) frames[i] = py::str(render_text(render_vec, env_, i));
    return frames;
  }

  void close() {
    neurons_drive_vec_env_free(env_);
    env_ = nullptr;
  }

  // Kept in the object, so it still answers after close(), while threads() asks the library and
  // gives 0 once closed.
  size_t num_envs() const { return n_; }
  size_t threads() const { return env_ ? neurons_drive_vec_env_threads(env_) : 0; }
  py::object render_mode() const {
    return render_mode_.empty() ? py::object(py::none()) : py::object(py::str(render_mode_));
  }
  const std::string &track() const { return track_; }
  py::object max_steps() const {
    return max_steps_ ? py::object(py::int_(max_steps_)) : py::object(py::none());
  }

 private:
  void live() const {
    if (!env_) throw py::value_error("the environment is closed");
  }

  // The tracks' states as arrays, one entry per track; after a step also the ended episodes'
  // last observations (final_obs, with the mask _final_obs of the tracks that ended).
  py::dict infos_dict(py::array_t<bool> *terminated, py::array_t<bool> *truncated,
                      py::array_t<float> *final_obs) {
    // final_obs alone decides whether the episode-end entries are added, so a caller that passes
    // it must pass both flag arrays too.
    py::ssize_t n = static_cast<py::ssize_t>(n_);
    py::array_t<uint64_t> steps(n), blocks(n), laps(n);
    py::array_t<int64_t> score(n);
    py::array_t<int32_t> block(n), ending(n);
    uint64_t *st = steps.mutable_data(), *bl = blocks.mutable_data(), *la = laps.mutable_data();
    int64_t *sc = score.mutable_data();
    int32_t *bk = block.mutable_data(), *en = ending.mutable_data();
    for (size_t i = 0; i < n_; ++i) {
      // Turns the records into columns: infos_[2].laps becomes laps[2].
      const neurons_drive_info &r = infos_[i];
      st[i] = r.steps;
      bl[i] = r.blocks;
      la[i] = r.laps;
      sc[i] = r.score;
      bk[i] = r.block;
      // The code stays a number, which Python can look up in ENDINGS: 1 is "crash".
      en[i] = r.ending;
    }
    py::dict d;
    d["steps"] = steps;
    d["blocks"] = blocks;
    d["laps"] = laps;
    d["score"] = score;
    d["block"] = block;
    d["ending"] = ending;
    if (final_obs) {
      py::array_t<bool> ended(n);
      bool *e = ended.mutable_data();
      const bool *te = terminated->data(), *tr = truncated->data();
      // An episode counts as ended by either flag, so this mask marks the rows of final_obs that
      // hold a last observation.
      for (size_t i = 0; i < n_; ++i) e[i] = te[i] || tr[i];
      d["final_obs"] = *final_obs;
      d["_final_obs"] = ended;
    }
    return d;
  }

  neurons_drive_vec_env *env_ = nullptr;
  std::string render_mode_, track_;
  uint64_t max_steps_;
  // Fixed by the constructor and not reset by close(); infos_ keeps this length throughout.
  size_t n_ = 0;
  std::vector<neurons_drive_info> infos_;
};

}  // namespace

void bind_drive(py::module_ &m) {
  m.attr("available") = true;
  m.attr("ENDINGS") = py::make_tuple("running", "crash", "reverse", "stall", "score_floor",
                                     "step_limit");
  m.def("track_blocks", [](const std::string &track) {
    int64_t n = neurons_drive_track_blocks(track.c_str());
    // A negative count is the library's refusal of the track name, reported as a ValueError rather
    // than as neurons.Error.
    if (n < 0) throw py::value_error("track: one of A, B, C, D, E, not \"" + track + "\"");
    return n;
  });
  m.attr("STARTS_EVALUATION") = NEURONS_DRIVE_STARTS_EVALUATION;
  m.attr("STARTS_SECOND") = NEURONS_DRIVE_STARTS_SECOND;
  m.attr("STARTS_HELD_OUT") = NEURONS_DRIVE_STARTS_HELD_OUT;
  m.attr("STARTS_EVAL") = NEURONS_DRIVE_STARTS_EVAL;
  m.def("start_seed",
        [](unsigned seed, uint32_t purpose, uint64_t episode, uint64_t attempt) {
          return neurons_drive_start_seed(seed, purpose, episode, attempt);
        },
        py::arg("seed"), py::arg("purpose"), py::arg("episode"), py::arg("attempt") = 0);
  m.def("start_drivable",
        [](const std::string &track, unsigned seed) {
          // There are three outcomes: a negative result raises with the library's reason, 1 is
          // True and 0 is False.
          const int r = neurons_drive_start_drivable(track.c_str(), seed);
          if (r < 0) raise_drive_error("start_drivable");
          return r == 1;
        },
        py::arg("track"), py::arg("seed"));

  // dynamic_attr lets Python code set further attributes on the instances. kw_only makes reset(5)
  // a TypeError; the seed has to be written as reset(seed=5).
  py::class_<Env>(m, "Env", py::dynamic_attr())
      .def(py::init<const std::string &, std::optional<uint64_t>, unsigned,
                    std::optional<std::string>>(),
           py::arg("track") = "B", py::arg("max_steps") = py::none(), py::arg("seed") = 0,
           py::arg("render_mode") = py::none())
      .def("reset", &Env::reset, py::kw_only(), py::arg("seed") = py::none(),
           py::arg("options") = py::none())
      .def("reset_start", &Env::reset_start, py::arg("seed"), py::arg("purpose"),
           py::arg("episode"))
      .def("step", &Env::step)
      .def("render", &Env::render)
      .def("close", &Env::close)
      .def_property_readonly("info", &Env::info)
      .def_property_readonly("render_mode", &Env::render_mode)
      .def_property_readonly("track", &Env::track)
      .def_property_readonly("max_steps", &Env::max_steps);

  // The positional order differs from Env: here seed comes before max_steps, there after it, so
  // callers should name these arguments. A threads value of 0 is handed to the library as it is.
  py::class_<VecEnv>(m, "VecEnv", py::dynamic_attr())
      .def(py::init<const std::string &, size_t, unsigned, std::optional<uint64_t>, size_t,
                    std::optional<std::string>>(),
           py::arg("track") = "B", py::arg("num_envs") = 64, py::arg("seed") = 0,
           py::arg("max_steps") = py::none(), py::arg("threads") = 0,
           py::arg("render_mode") = py::none())
      .def("reset", &VecEnv::reset, py::kw_only(), py::arg("seed") = py::none(),
           py::arg("options") = py::none())
      .def("step", &VecEnv::step)
      .def("render", &VecEnv::render)
      .def("close", &VecEnv::close)
      .def_property_readonly("num_envs", &VecEnv::num_envs)
      .def_property_readonly("threads", &VecEnv::threads)
      .def_property_readonly("render_mode", &VecEnv::render_mode)
      .def_property_readonly("track", &VecEnv::track)
      .def_property_readonly("max_steps", &VecEnv::max_steps);
}

}  // namespace neurons_python

#else

namespace neurons_python {

// Without NEURONS_PYTHON_DRIVE the module gets this one attribute and neither class, so Python
// code has to test available before it uses Env or VecEnv.
void bind_drive(py::module_ &m) { m.attr("available") = false; }

}  // namespace neurons_python

#endif
