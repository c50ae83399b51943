// neurons.Network: a feed-forward network of the library built from a layout, its predictions,
// online and minibatch learning, its weights seen by numpy in place, and its files.
#include <pybind11/stl.h>

#include "common.h"

#include <cmath>
#include <cstring>
#include <optional>
#include <variant>

namespace neurons_python {

namespace {

// The message in parse_threads spells this number out, so the two must change together.
constexpr size_t max_threads = 4096;

// Reads os.PathLike and str alike.
std::string path_text(py::handle path) {
  // os.fspath returns a str unchanged and asks a path object for its own text. It also lets bytes
  // through, which is why the type is tested again below.
  py::object text = py::module_::import("os").attr("fspath")(path);
  if (!py::isinstance<py::str>(text))
    throw py::type_error("path: expected a str or os.PathLike naming a file, not bytes");
  return text.cast<std::string>();
}

// Owns a library network of element type T together with two optional helpers: a block, made the
// first time a minibatch or softmax call needs one, and an optimizer, set from Python. Plain
// predictions and online steps run on the layer chain itself, while minibatch steps and everything
// under the softmax loss go through the block.
template <class T>
class NetworkOf {
  using lib = Lib<T>;
  using network = typename lib::network;

 public:
  using element = T;
  // Adopts a chain built by the library.
  explicit NetworkOf(network *first) : first_(first) {
    // Walks the chain once to record the shapes and find the output layer. A layer without output
    // dimensions still adds an empty shape, so layout_[k] keeps matching the k-th layer of the
    // chain, with the inputs at 0.
    for (network *layer = first_; layer; layer = layer->next) {
      dimension *d = layer->output ? layer->output->dim : nullptr;
      layout_.push_back(d ? shape_t(d->perm, d->perm + d->size) : shape_t{});
      last_ = layer;
    }
  }
  // A copy would hold the same three library pointers, and both destructors would free them.
  NetworkOf(const NetworkOf &) = delete;
  NetworkOf &operator=(const NetworkOf &) = delete;
  // The block and the optimizer are made from the network, so they are released before the chain
  // they were built on.
  ~NetworkOf() {
    lib::block_free(block_);
    lib::optimizer_free(optimizer_);
    lib::free_network(first_);
  }

  // Expects checked arguments: at least two layers and one activation per weighted layer. The
  // caller owns the returned object, which in turn owns the chain.
  static NetworkOf *build(const std::vector<shape_t> &layout,
                          const std::vector<const typename lib::named_activation *> &activations,
                          const typename lib::named_loss *loss, T rate, size_t threads,
                          bool random, T low, T high) {
    std::vector<size_t> sizes;
    std::vector<size_t *> perms;
    // The library takes the extents through non-const pointers, so they point into a private copy.
    // That copy must stay alive and unresized until lib::build returns.
    std::vector<shape_t> copy = layout;
    for (auto &s : copy) {
      sizes.push_back(s.size());
      perms.push_back(s.data());
    }
    network *first = nullptr;
    lib::build(&first, perms.data(), sizes.data(), copy.size(), random, low, high, 5000);
    auto *net = new NetworkOf(first);
    net->set_functions(activations, loss);
    lib::set_params(first, threads, 1, rate);
    return net;
  }

  void set_functions(const std::vector<const typename lib::named_activation *> &activations,
                     const typename lib::named_loss *loss) {
    // Each call sets the fields of a layer and of every following one, so going up from layer 1
    // leaves every layer with its own.
    network *layer = first_->next;
    // The list must not be longer than the number of weighted layers, or layer would run past the
    // end of the chain. parse_activations guarantees this by returning exactly layout.size() - 1
    // entries.
    for (const auto *a : activations) {
      lib::set_functions(layer, lib::contract, lib::product, loss->derivative, loss->loss,
                         a->function, a->derivative);
      layer = layer->next;
    }
    set_softmax(loss);
  }

  // A loaded network whose file named no loss (one other than the squared loss is saved as
  // `custom`) takes the given one; the layers' other fields stay as loaded.
  void fill_missing_loss(const typename lib::named_loss *loss) {
    // Starts at layer 1, because the input layer has no weights and takes part in no loss. A layer
    // that lacks either function gets both, so that the loss and its derivative always belong
    // together.
    for (network *layer = first_->next; layer; layer = layer->next)
      if (!layer->func_loss || !layer->func_dloss) {
        layer->func_loss = loss->loss;
        layer->func_dloss = loss->derivative;
      }
    set_softmax(loss);
  }

  std::string loss_name() const {
    // The flag is asked before the function pointers because it is what selects the softmax path
    // in predict and train.
    if (softmax_) return "softmax_cross_entropy";
    if (!last_->func_loss) return "none";
    // The name is found by comparing function pointers with the library's table, so a function
    // that is not listed there reads as "custom".
    for (const auto &l : lib::losses)
      if (l.loss == last_->func_loss) return l.name;
    return "custom";
  }

  const std::vector<shape_t> &layout() const { return layout_; }
  // Number of values in one sample of layer k, the product of its extents: a layer of shape (2, 3)
  // gives 6. It is also the step between consecutive rows of a C-order batch.
  size_t count(size_t k) const {
    size_t n = 1;
    for (size_t e : layout_[k]) n *= e;
    return n;
  }
  network *first() const { return first_; }

  std::vector<std::string> activation_names() const {
    std::vector<std::string> names;
    for (network *layer = first_->next; layer; layer = layer->next) {
      // Provisional name, kept when no table entry matches: "custom" for a function that is not in
      // the table, "none" for a layer without one.
      std::string name = layer->func_activation ? "custom" : "none";
      for (const auto &a : lib::activations)
        if (a.function == layer->func_activation) name = a.name;
      names.push_back(name);
    }
    return names;
  }

  // The rate and the thread count are read from layer 1, which stands for the whole network.
  // set_params writes both at once, so a caller changing one has to hand back the current value of
  // the other.
  T rate() const { return first_->next->learning_rate; }
  size_t threads() const { return first_->next->nb_prod_thread; }
  void set_params(size_t threads, T rate) { lib::set_params(first_, threads, 1, rate); }

  // One answer (the network's own output buffer, copied) or a batch written straight into `out`.
  py::array predict(py::handle x_obj) {
    auto x = library_array<T>(x_obj, "predict: x");
    // rows is not a plain count but the code made by batch_rows: 0 means a single sample, and 1 +
    // n means a batch of n. A batch of 5 gives 6 and an empty batch gives 1.
    size_t rows = batch_rows(x, 0, "predict: x");
    const shape_t &out_shape = layout_.back();
    if (softmax_) {
      // The softmax outputs come from the block, written straight into the answer.
      std::vector<py::ssize_t> shape;
      // A batch answer gets a leading axis, even one of length 0. A single sample gets the bare
      // output shape.
      if (rows) shape.push_back(static_cast<py::ssize_t>(rows - 1));
      shape.insert(shape.end(), out_shape.begin(), out_shape.end());
      py::array_t<T> out(shape);
      size_t n = rows == 0 ? 1 : rows - 1;
      // An empty batch skips the library call and returns an array with no rows.
      if (n && lib::block_predict(block_for(1), n, x.data(), 0, out.mutable_data(), 0) != 0)
        raise_library_error("predict");
      return out;
    }
    if (rows == 0) {
      T *answer = lib::run(first_, x.data());
      if (!answer) raise_library_error("predict");
      // The answer is copied into a fresh array because the library reuses its output buffer, and
      // a view would change with the next run.
      py::array_t<T> out(std::vector<py::ssize_t>(out_shape.begin(), out_shape.end()));
      std::memcpy(out.mutable_data(), answer, count(layout_.size() - 1) * sizeof(T));
      return out;
    }
    std::vector<py::ssize_t> shape{static_cast<py::ssize_t>(rows - 1)};
    shape.insert(shape.end(), out_shape.begin(), out_shape.end());
    py::array_t<T> out(shape);
    // An empty batch is answered here, before any tensors are set up for it.
    if (rows - 1 == 0) return out;
    // The tensors borrow the memory of x and out, so both arrays have to outlive the call below.
    // The const_cast only serves the pointer type: these are the inputs of a prediction.
    borrowed_tensors<T> in(const_cast<T *>(x.data()), rows - 1, layout_.front());
    borrowed_tensors<T> result(out.mutable_data(), rows - 1, out_shape);
    if (lib::predict_batch(first_, rows - 1, in.pointers.data(), result.pointers.data()) != 0)
      raise_library_error("predict");
    return out;
  }

  // Online learning: one step per sample, the rows of a batch one after the other.
  void train(py::handle x_obj, py::handle t_obj) {
    auto x = library_array<T>(x_obj, "train: x");
    auto t = library_array<T>(t_obj, "train: target");
    size_t rows = batch_rows(x, 0, "train: x");
    size_t target_rows = batch_rows(t, layout_.size() - 1, "train: target");
    // Comparing the codes checks the form as well as the count: a single sample (0) pairs only
    // with a single target, and a batch of n only with a batch of n.
    if (rows != target_rows)
      throw py::value_error("train: x holds " + samples_text(rows) + " and target " +
                            samples_text(target_rows));
    size_t n = rows == 0 ? 1 : rows - 1, in = count(0), out = count(layout_.size() - 1);
    // Each row is a complete step, so row i already sees the weights changed by row i - 1. If a
    // step fails, the rows before it have been learned and stay learned. An empty batch does
    // nothing.
    for (size_t i = 0; i < n; ++i) {
      const T *xi = x.data() + i * in, *ti = t.data() + i * out;
      int status;
      // The softmax loss is set on the block and not on the layers, so even one sample has to go
      // through it. In both branches an optimizer, when there is one, replaces the plain step at
      // the layers' own rate.
      if (softmax_)  // an online step is a minibatch step of one sample
        status = optimizer_ ? lib::optimizer_step_block(optimizer_, block_for(1), 1, xi, 0, ti, 0)
                            : lib::block_step(block_for(1), 1, xi, 0, ti, 0);
      else
        status = optimizer_ ? lib::optimizer_train(optimizer_, first_, xi, ti)
                            : lib::train(first_, xi, ti);
      if (status != 0) raise_library_error("train");
    }
  }

  // One minibatch step: the batch's rows read in place, their gradients averaged into one step.
  // Returns the batch's mean loss.
  T train_batch(py::handle x_obj, py::handle t_obj) {
    auto x = library_array<T>(x_obj, "train_batch: x");
    auto t = library_array<T>(t_obj, "train_batch: target");
    size_t rows = batch_rows(x, 0, "train_batch: x");
    size_t target_rows = batch_rows(t, layout_.size() - 1, "train_batch: target");
    // A lone sample is refused rather than taken as a batch of one; a caller who wants that passes
    // x with a first axis of length 1.
    if (rows == 0 || target_rows == 0)
      throw py::value_error("train_batch: x and target are batches: one more axis, first, than "
                            "a sample's");
    if (rows != target_rows)
      throw py::value_error("train_batch: x holds " + samples_text(rows) + " and target " +
                            samples_text(target_rows));
    size_t n = rows - 1;
    // The step averages over n samples, and an empty batch has no mean to step along or to return.
    if (n == 0) throw py::value_error("train_batch: the batch holds no sample");
    // The block may have room for more than n samples, left from an earlier and larger batch, so n
    // is passed on explicitly.
    typename lib::block *block = block_for(n);
    int status = optimizer_ ? lib::optimizer_step_block(optimizer_, block, n, x.data(), 0, t.data(), 0)
                            : lib::block_step(block, n, x.data(), 0, t.data(), 0);
    if (status != 0) raise_library_error("train_batch");
    // Read from the block that has just made the step, so it has to come after the status check
    // and before the block is used again.
    return lib::block_error(block);
  }

  void save(const std::string &path) const {
    if (lib::save(first_, path.c_str()) != 0) raise_library_error("save");
  }

  // The weights of layer k (k >= 1) as a numpy view kept alive by `owner`.
  py::list weights(py::handle owner) const {
    py::list views;
    for (network *layer = first_->next; layer; layer = layer->next) {
      auto *w = layer->weight_in;
      // A layer without weights still takes its place in the list, so views[k - 1] belongs to
      // layer k.
      if (!w) {
        views.append(py::none());
        continue;
      }
      std::vector<py::ssize_t> shape(w->dim->perm, w->dim->perm + w->dim->size);
      views.append(py::array_t<T>(shape, w->x, owner));
    }
    return views;
  }

 private:
  // 0 when `a` is one sample of layer k's shape; 1 + the number of samples when it is a batch of
  // them along a first axis; raises ValueError otherwise.
  size_t batch_rows(const py::array &a, size_t k, const char *what) const {
    // The two accepted forms differ in their number of axes, so they cannot be confused. For a
    // sample shape (3,), an array of shape (3,) gives 0, (5, 3) gives 6 and (0, 3) gives 1; (4,)
    // is refused.
    shape_t s = array_shape(a);
    const shape_t &sample = layout_[k];
    if (s == sample) return 0;
    if (s.size() == sample.size() + 1 && shape_t(s.begin() + 1, s.end()) == sample) return s[0] + 1;
    throw py::value_error(std::string(what) + ": shape " + shape_text(s) + ", but the network " +
                          (k == 0 ? "takes" : "gives") + " " + shape_text(sample) +
                          " per sample (or a batch of them: (n, ...))");
  }
  // Takes the code made by batch_rows, not a count: 0 and 2 both read "1 sample", and 6 reads "5
  // samples".
  static std::string samples_text(size_t rows) {
    size_t n = rows == 0 ? 1 : rows - 1;
    return std::to_string(n) + (n == 1 ? " sample" : " samples");
  }

  // The block of the minibatch steps, made again larger when a batch outgrows it.
  typename lib::block *block_for(size_t n) {
    // Blocks only grow. After a batch of 32, one of 8 uses the same block, while one of 64
    // replaces it. The returned pointer is valid until the next call that needs a larger one.
    if (block_ && lib::block_capacity(block_) >= n) return block_;
    typename lib::block *grown = lib::block_create(first_, n);
    // The old block is still in place here, so a failed allocation leaves the network as usable as
    // before.
    if (!grown) raise_library_error("train_batch");
    // A new block knows nothing of the loss chosen earlier. set_softmax reaches only the block
    // that exists when it runs, so the choice is repeated for each new one.
    if (softmax_) lib::block_set_loss(grown, NEURONS_LOSS_SOFTMAX_CROSS_ENTROPY);
    lib::block_free(block_);
    block_ = grown;
    return block_;
  }

 public:
  // The optimizer of the steps (null: the layers' own rate, as plain gradient descent).
  void set_optimizer(typename lib::optimizer *opt) {
    lib::optimizer_free(optimizer_);
    optimizer_ = opt;
  }
  typename lib::optimizer *optimizer() const { return optimizer_; }

 private:

  network *first_;
  // The output layer, found by the constructor; loss_name reads the loss from it.
  network *last_ = nullptr;
  // Set once by the constructor. Every shape check and row offset relies on it, so it has to agree
  // with the chain.
  std::vector<shape_t> layout_;
  // Both a fresh network, which has no block yet, and one that already has a block end up right:
  // the flag is kept for block_for, and an existing block is switched at once. Any other loss sets
  // the block back to the layers' own functions.
  void set_softmax(const typename lib::named_loss *loss) {
    softmax_ = std::string(loss->name) == "softmax_cross_entropy";
    if (block_)
      lib::block_set_loss(block_, softmax_ ? NEURONS_LOSS_SOFTMAX_CROSS_ENTROPY : NEURONS_LOSS_LAYER);
  }

  // Null until block_for first makes one; owned, and replaced when it is too small.
  typename lib::block *block_ = nullptr;
  // Owned; null means plain steps at the layers' own rate.
  typename lib::optimizer *optimizer_ = nullptr;
  bool softmax_ = false;
};

using any_network = std::variant<std::unique_ptr<NetworkOf<float>>, std::unique_ptr<NetworkOf<double>>>;

// The type that Python sees. The element type is chosen at run time, so the network sits in a
// variant, and visit hands f the NetworkOf<float> or NetworkOf<double> inside.
class Network {
 public:
  explicit Network(any_network n) : n_(std::move(n)) {}
  template <class F>
  decltype(auto) visit(F &&f) {
    // std::visit needs one result type for both alternatives. A callable whose result would be T
    // therefore has to convert it, as the train_batch and rate bindings do by casting to double.
    return std::visit([&](auto &p) -> decltype(auto) { return f(*p); }, n_);
  }
  // Relies on the order of the types in any_network: float is 0 and double is 1.
  bool is_double() const { return n_.index() == 1; }

 private:
  any_network n_;
};

// Turns [(2, 3), 8, 1] into the shapes {2, 3}, {8} and {1}: a bare number becomes a layer with one
// axis. The result has at least two layers, each with at least one axis and no zero extent, which
// the later code relies on.
std::vector<shape_t> parse_layout(py::handle layout) {
  // A str is a sequence in Python too, so it needs its own test; otherwise "241" would be walked
  // character by character.
  if (!py::isinstance<py::sequence>(layout) || py::isinstance<py::str>(layout))
    throw py::type_error("layout: expected a list of layer sizes, e.g. [2, 4, 1]");
  std::vector<shape_t> layers;
  for (py::handle item : layout) {
    shape_t shape;
    if (py::isinstance<py::int_>(item)) {
      // Read as a signed long, so that a negative size reaches the check and its message instead
      // of becoming a huge unsigned number.
      long v = item.cast<long>();
      if (v < 1) throw py::value_error("layout: every layer has at least one neuron, not " +
                                       std::to_string(v));
      shape.push_back(static_cast<size_t>(v));
    } else if (py::isinstance<py::sequence>(item) && !py::isinstance<py::str>(item)) {
      for (py::handle e : item) {
        if (!py::isinstance<py::int_>(e)) throw py::type_error("layout: extents are integers");
        long v = e.cast<long>();
        if (v < 1) throw py::value_error("layout: every extent is at least 1, not " +
                                         std::to_string(v));
        shape.push_back(static_cast<size_t>(v));
      }
      // An empty tuple passes the loop above without any check. The weight count below divides by
      // the first extent, so it has to be refused here.
      if (shape.empty()) throw py::value_error("layout: a layer's shape has at least one axis");
    } else {
      throw py::type_error("layout: a layer is a size or a tuple of extents");
    }
    layers.push_back(shape);
  }
  if (layers.size() < 2)
    throw py::value_error("layout: a network has at least two layers (inputs and outputs), not " +
                          std::to_string(layers.size()));
  // Refuse layouts whose weights could not be counted, before the library allocates them.
  long double weights = 0;
  // A layer's weights number its inputs times its outputs, where the inputs have one more slice on
  // their first axis for the bias. [2, 4, 1] gives 3 * 4 + 5 * 1 = 17, and (2, 3) into 8 gives 6 /
  // 2 * 3 * 8 = 72. Long doubles keep huge layouts from wrapping around.
  for (size_t k = 1; k < layers.size(); ++k) {
    long double in = 1, out = 1;
    for (size_t e : layers[k - 1]) in *= e;
    for (size_t e : layers[k]) out *= e;
    in = in / layers[k - 1][0] * (layers[k - 1][0] + 1);
    weights += in * out;
  }
  // The element type is not known here, so the larger one is assumed; a float32 network is held to
  // the same limit.
  check_fits(weights, sizeof(double), "layout: the weights");
  return layers;
}

// Returns one table entry per weighted layer, in layer order. The entries are pointers into the
// library's table, not copies.
template <class T>
std::vector<const typename Lib<T>::named_activation *> parse_activations(py::handle spec,
                                                                          size_t layers) {
  std::vector<std::string> names;
  if (py::isinstance<py::str>(spec)) {
    // One name is repeated for each weighted layer: "relu" with the layout [2, 4, 1] becomes two
    // entries.
    names.assign(layers, spec.cast<std::string>());
  } else if (py::isinstance<py::sequence>(spec)) {
    for (py::handle item : spec) names.push_back(py::str(item).cast<std::string>());
    // Checked against the weighted layers, which are one fewer than the layout's entries because
    // the inputs have no activation.
    if (names.size() != layers)
      throw py::value_error("activation: " + std::to_string(names.size()) + " names for " +
                            std::to_string(layers) + " weighted layers");
  } else {
    throw py::type_error("activation: a name or a list of names, one per weighted layer");
  }
  std::vector<const typename Lib<T>::named_activation *> out;
  for (const auto &name : names) {
    const typename Lib<T>::named_activation *found = nullptr;
    for (const auto &a : Lib<T>::activations)
      if (name == a.name) found = &a;
    if (!found) {
      // The list of valid names comes from the table itself, so the message follows the library
      // when an activation is added.
      std::string known;
      for (const auto &a : Lib<T>::activations) known += std::string(known.empty() ? "" : ", ") + a.name;
      throw py::value_error("activation: unknown '" + name + "' (known: " + known + ")");
    }
    out.push_back(found);
  }
  return out;
}

// Returns a pointer into the library's table, never null. The names gathered on the way are used
// only when the whole table has been searched without a match, so the message lists them all.
template <class T>
const typename Lib<T>::named_loss *parse_loss(const std::string &name) {
  std::string known;
  for (const auto &l : Lib<T>::losses) {
    if (name == l.name) return &l;
    known += std::string(known.empty() ? "" : ", ") + l.name;
  }
  throw py::value_error("loss: unknown '" + name + "' (known: " + known + ")");
}

struct optimizer_kind {
  const char *name;
  int kind;
};
// The one list of optimizer names: parse_optimizer reads it from name to kind and optimizer_name
// from kind to name, so a new kind needs only a row here.
constexpr optimizer_kind optimizer_kinds[] = {{"sgd", NEURONS_OPTIMIZER_SGD},
                                              {"momentum", NEURONS_OPTIMIZER_MOMENTUM},
                                              {"rmsprop", NEURONS_OPTIMIZER_RMSPROP},
                                              {"adam", NEURONS_OPTIMIZER_ADAM}};

const char *optimizer_name(int kind) {
  for (const auto &k : optimizer_kinds)
    if (k.kind == kind) return k.name;
  return "unknown";
}

neurons_optimizer_settings parse_optimizer(const std::string &name, py::handle learning_rate,
                                           py::handle momentum, py::handle decay,
                                           py::handle epsilon, double weight_decay,
                                           double clip_norm) {
  // A negative value marks a name that was not found, so the kinds in the table have to be zero or
  // more.
  int kind = -1;
  std::string known;
  for (const auto &k : optimizer_kinds) {
    if (name == k.name) kind = k.kind;
    known += std::string(known.empty() ? "" : ", ") + k.name;
  }
  if (kind < 0) throw py::value_error("optimizer: unknown '" + name + "' (known: " + known + ")");
  // Starts from the library's defaults for this kind, and only the numbers that are not None
  // replace them. With "adam" and learning_rate=0.01, the momentum, decay and epsilon stay at
  // their defaults.
  neurons_optimizer_settings settings = neurons_optimizer_defaults(kind);
  if (!learning_rate.is_none()) settings.learning_rate = learning_rate.cast<double>();
  if (!momentum.is_none()) settings.momentum = momentum.cast<double>();
  if (!decay.is_none()) settings.decay = decay.cast<double>();
  if (!epsilon.is_none()) settings.epsilon = epsilon.cast<double>();
  // These two have no None form: the given value is always written, and the Python signature
  // supplies 0.0 when it is left out.
  settings.weight_decay = weight_decay;
  settings.clip_norm = clip_norm;
  return settings;
}

// Takes a signed long so that 0 and negative numbers get this message; past the check the
// conversion to size_t cannot wrap.
size_t parse_threads(long threads) {
  if (threads < 1 || threads > static_cast<long>(max_threads))
    throw py::value_error("threads: from 1 to 4096, not " + std::to_string(threads));
  return static_cast<size_t>(threads);
}

// Refuses NaN and the infinities only; zero and negative rates pass.
double parse_rate(double rate) {
  if (!std::isfinite(rate)) throw py::value_error("rate: a finite number, not " + std::to_string(rate));
  return rate;
}

// Reads the names and the starting weights for element type T, then builds. Everything is checked
// before NetworkOf::build, so a refused argument leaves no network behind.
template <class T>
Network *build_as(const std::vector<shape_t> &layout, py::handle activation,
                  const std::string &loss_name, double rate, size_t threads, py::handle init) {
  auto acts = parse_activations<T>(activation, layout.size() - 1);
  auto loss = parse_loss<T>(loss_name);
  bool random = true;
  double low = -1.0, high = 1.0;
  // A number makes every starting weight that constant: init=0.5 gives low = high = 0.5 with
  // random off. None keeps the random range from -1 to 1, and anything else has to convert to a
  // pair.
  if (py::isinstance<py::float_>(init) || py::isinstance<py::int_>(init)) {
    random = false;
    low = high = init.cast<double>();
  } else if (!init.is_none()) {
    auto bounds = init.cast<std::pair<double, double>>();
    low = bounds.first;
    high = bounds.second;
  }
  // The finite tests are needed besides low > high, because a comparison with NaN is false and
  // would let it through.
  if (!std::isfinite(low) || !std::isfinite(high) || low > high)
    throw py::value_error("init: (low, high) with low <= high, both finite, or one constant");
  return new Network(std::unique_ptr<NetworkOf<T>>(NetworkOf<T>::build(
      layout, acts, loss, static_cast<T>(rate), threads, random, static_cast<T>(low),
      static_cast<T>(high))));
}

// Goes through numpy's own conversion, so "float32", numpy.float32 and a dtype object are all
// understood. Integers, float16 and other types are refused.
bool dtype_is_double(py::handle dtype) {
  py::dtype d = py::dtype::from_args(py::reinterpret_borrow<py::object>(dtype));
  if (d.equal(py::dtype::of<float>())) return false;
  if (d.equal(py::dtype::of<double>())) return true;
  throw py::value_error("dtype: float32 or float64, not " + std::string(py::str(d)));
}

Network *load_network(const std::string &path, const std::optional<std::string> &loss) {
  // The loss name is looked up for both types before the file is opened, since the file's element
  // type is not known yet. A wrong name is thus reported first, and no loaded network can leak
  // from that error.
  auto *float_loss = loss ? parse_loss<float>(*loss) : nullptr;
  auto *double_loss = loss ? parse_loss<double>(*loss) : nullptr;
  // float32 is tried first, and the network is then owned by a unique_ptr, so an exception in the
  // steps after it still frees it.
  if (auto *f = load_network_neurons_TYPE_FLOAT(path.c_str())) {
    auto net = std::make_unique<NetworkOf<float>>(f);
    if (float_loss) net->fill_missing_loss(float_loss);
    return new Network(std::move(net));
  }
  // Copied now, because the second load below may replace the library's last reason.
  std::string float_reason = last_error_or("load: refused");
  // A file of the other element type is refused on its type line; try that type then.
  if (float_reason.find("DOUBLE") != std::string::npos) {
    if (auto *d = load_network_neurons_TYPE_DOUBLE(path.c_str())) {
      auto net = std::make_unique<NetworkOf<double>>(d);
      if (double_loss) net->fill_missing_loss(double_loss);
      return new Network(std::move(net));
    }
  }
  // Reports the reason of the last load tried: the float one, or the double one if the file was
  // tried as that. It throws, so the return below is never reached.
  raise_library_error("load");
  return nullptr;
}

// Builds a new dict on each call, so changing it in Python does not touch the optimizer;
// set_optimizer does that.
template <class T>
py::object optimizer_info(const NetworkOf<T> &net) {
  auto *opt = net.optimizer();
  if (!opt) return py::none();
  neurons_optimizer_settings s = Lib<T>::optimizer_settings(opt);
  py::dict d;
  d["kind"] = optimizer_name(s.kind);
  d["learning_rate"] = s.learning_rate;
  d["momentum"] = s.momentum;
  d["decay"] = s.decay;
  d["epsilon"] = s.epsilon;
  d["weight_decay"] = s.weight_decay;
  d["clip_norm"] = s.clip_norm;
  d["steps"] = Lib<T>::optimizer_steps(opt);
  return d;
}

}  // namespace

void bind_networks(py::module_ &m) {
  py::class_<Network>(m, "Network", R"(A feed-forward network trained by backpropagation.

Network(layout, activation="sigmoid", loss="squared", rate=0.1, init=(-1.0, 1.0), threads=1,
        seed=None, dtype="float32")
  layout: the layers' sizes from the inputs to the outputs, e.g. [2, 4, 1]; a layer may also be
    a tuple of extents, e.g. [(2, 3), 8, 1].
  activation: one name for every weighted layer or a list of one per layer: sigmoid, tanh, relu,
    leaky_relu, identity, softplus.
  loss: squared, huber, binary_cross_entropy (on sigmoid outputs), logistic (cross-entropy on an
    identity output's sums) or softmax_cross_entropy (the outputs are the softmax of the last
    layer's sums, whose activation is then not used; targets are probabilities).
  rate: the learning rate. init: the starting weights drawn on a grid in [low, high), or one
    constant. threads: worker threads of each product. seed: seeds the library's random numbers
    first (neurons.seed), so the same seed gives the same weights.
A sample has the shape of the first layer; every method also takes a batch, with one more axis
first. float32 / float64 arrays in C order are read in place, others are converted.)")
      .def(py::init([](py::handle layout, py::handle activation, const std::string &loss,
                       double rate, py::handle init, long threads, std::optional<unsigned> seed,
                       py::handle dtype) {
             // The order matters: the layout, threads, rate and dtype are checked before seeding,
             // so refusing one of them leaves the random numbers as they were. Seeding has to
             // precede build_as, which draws the starting weights. The activation, loss and init
             // are checked inside it, after the seed.
             auto layers = parse_layout(layout);
             size_t t = parse_threads(threads);
             parse_rate(rate);
             bool dbl = dtype_is_double(dtype);
             if (seed) neurons_seed(*seed);
             return dbl ? build_as<double>(layers, activation, loss, rate, t, init)
                        : build_as<float>(layers, activation, loss, rate, t, init);
           }),
           py::arg("layout"), py::arg("activation") = "sigmoid", py::arg("loss") = "squared",
           py::arg("rate") = 0.1,
           py::arg("init") = py::make_tuple(-1.0, 1.0), py::arg("threads") = 1,
           py::arg("seed") = py::none(), py::arg("dtype") = "float32")
      .def_static(
          "load",
          [](py::handle path, std::optional<std::string> loss) {
            return load_network(path_text(path), loss);
          },
          py::arg("path"), py::arg("loss") = py::none(),
          "A network read from a file written by save(); neurons.Error with the reason (naming "
          "the line) when the file cannot be read or is not a whole network file. The file names "
          "the squared loss only: a network saved with another loads without one (it predicts, and "
          "training it raises neurons.Error) unless `loss` names it.")
      .def(
          "save", [](Network &n, py::handle path) {
            // The path is turned into text before the network is visited, so a wrong argument type
            // is reported before the library is called.
            std::string p = path_text(path);
            n.visit([&](auto &net) { net.save(p); });
          },
          py::arg("path"),
          "Writes the network to a file; the file holds either its old content or the whole "
          "network. neurons.Error with the reason when it cannot.")
      .def(
          "predict", [](Network &n, py::handle x) { return n.visit([&](auto &net) { return net.predict(x); }); },
          py::arg("x"),
          "The network's output on a sample, or on each sample of a batch (one more axis first).")
      .def(
          "train",
          [](Network &n, py::handle x, py::handle target) {
            n.visit([&](auto &net) { net.train(x, target); });
          },
          py::arg("x"), py::arg("target"),
          "Online learning: one backpropagation step on the sample, or one per sample of a batch, "
          "in order.")
      .def(
          "train_batch",
          [](Network &n, py::handle x, py::handle target) {
            // The loss is a float or a double depending on the network, and the cast gives both
            // the same type, as visit requires.
            return n.visit([&](auto &net) { return static_cast<double>(net.train_batch(x, target)); });
          },
          py::arg("x"), py::arg("target"),
          "One minibatch step: the gradients of the batch's samples averaged into one step. "
          "Returns the batch's mean loss.")
      .def_property_readonly("layout",
                             [](Network &n) {
                               py::list out;
                               n.visit([&](auto &net) {
                                 // Each layer is given as a tuple, also when it was passed as a
                                 // number: [2, 4, 1] reads back as [(2,), (4,), (1,)].
                                 for (const auto &s : net.layout()) out.append(py::tuple(py::cast(s)));
                               });
                               return out;
                             })
      .def_property_readonly("dtype",
                             [](Network &n) {
                               return n.is_double() ? py::dtype::of<double>() : py::dtype::of<float>();
                             })
      .def_property_readonly("loss",
                             [](Network &n) { return n.visit([](auto &net) { return net.loss_name(); }); })
      .def(
          "set_optimizer",
          [](Network &n, py::handle kind, py::handle learning_rate, py::handle momentum,
             py::handle decay, py::handle epsilon, double weight_decay, double clip_norm) {
            // The new optimizer is parsed and created before net.set_optimizer frees the old one,
            // so an unknown name or a refusal by the library leaves the current optimizer in use.
            n.visit([&](auto &net) {
              using T = typename std::remove_reference_t<decltype(net)>::element;
              // None drops the optimizer together with its state, and the steps go back to the
              // layers' own rate.
              if (kind.is_none()) return net.set_optimizer(nullptr);
              auto settings = parse_optimizer(py::str(kind).cast<std::string>(), learning_rate,
                                              momentum, decay, epsilon, weight_decay, clip_norm);
              auto *opt = Lib<T>::optimizer_create(net.first(), &settings);
              if (!opt) raise_library_error("set_optimizer");
              net.set_optimizer(opt);
            });
          },
          py::arg("kind"), py::kw_only(), py::arg("learning_rate") = py::none(),
          py::arg("momentum") = py::none(), py::arg("decay") = py::none(),
          py::arg("epsilon") = py::none(), py::arg("weight_decay") = 0.0,
          py::arg("clip_norm") = 0.0,
          R"(Makes train and train_batch step through an optimizer: "sgd", "momentum", "rmsprop" or
"adam" (None: back to the plain step at `rate`). Unset numbers take the usual values (sgd, momentum,
rmsprop 0.01; adam 0.001, 0.9, 0.999, 1e-8). weight_decay adds weight_decay * w to each gradient;
clip_norm > 0 scales the gradients down to that global norm. Its state starts at zero.)")
      .def_property_readonly(
          "optimizer", [](Network &n) { return n.visit([](auto &net) { return optimizer_info(net); }); },
          "The optimizer's settings and its step count, or None.")
      .def(
          "save_optimizer",
          [](Network &n, py::handle path) {
            std::string p = path_text(path);
            n.visit([&](auto &net) {
              using T = typename std::remove_reference_t<decltype(net)>::element;
              // Without this test a null optimizer would be handed to the library.
              if (!net.optimizer()) throw py::value_error("save_optimizer: the network has no optimizer");
              if (Lib<T>::optimizer_save(net.optimizer(), p.c_str()) != 0)
                raise_library_error("save_optimizer");
            });
          },
          py::arg("path"), "Writes the optimizer's settings, step count and state to a file.")
      .def(
          "load_optimizer",
          [](Network &n, py::handle path) {
            std::string p = path_text(path);
            n.visit([&](auto &net) {
              using T = typename std::remove_reference_t<decltype(net)>::element;
              // Loaded as the network's own element type. A file that cannot be read raises here,
              // before the current optimizer is replaced.
              auto *opt = Lib<T>::optimizer_load(p.c_str());
              if (!opt) raise_library_error("load_optimizer");
              net.set_optimizer(opt);
            });
          },
          py::arg("path"),
          "Takes the optimizer saved in a file (by save_optimizer) for the next steps; one made "
          "for another layout is refused at the first step.")
      .def_property_readonly("activations",
                             [](Network &n) {
                               return n.visit([](auto &net) { return net.activation_names(); });
                             })
      .def_property(
          "rate", [](Network &n) { return n.visit([](auto &net) { return static_cast<double>(net.rate()); }); },
          [](Network &n, double rate) {
            // Checked first, so a refused rate leaves the network unchanged. The thread count is
            // passed back as it was, since set_params writes both.
            parse_rate(rate);
            n.visit([&](auto &net) { net.set_params(net.threads(), rate); });
          })
      .def_property(
          "threads", [](Network &n) { return n.visit([](auto &net) { return net.threads(); }); },
          [](Network &n, long threads) {
            // The mirror of the rate setter: the range is checked first, and the current rate is
            // handed back unchanged.
            size_t t = parse_threads(threads);
            n.visit([&](auto &net) { net.set_params(t, net.rate()); });
          })
      .def_property_readonly(
          "weights",
          [](py::object self) {
            // Takes the Python object rather than a Network reference, because the views need that
            // object as their base to keep the weights' memory alive.
            return self.cast<Network &>().visit([&](auto &net) { return net.weights(self); });
          },
          "The weights of each weighted layer as numpy views (no copy; writing to them changes "
          "the network): layer k's shape is the previous layer's with one more bias slice on its "
          "first axis, then layer k's own.")
      .def("__repr__", [](Network &n) {
        std::string text = "neurons.Network([";
        n.visit([&](auto &net) {
          for (size_t k = 0; k < net.layout().size(); ++k) {
            const shape_t &s = net.layout()[k];
            // A layer with one axis is written as its bare size and others as a tuple, as in the
            // constructor: neurons.Network([(2, 3), 8, 1], dtype=float32).
            text += (k ? ", " : "") + (s.size() == 1 ? std::to_string(s[0]) : shape_text(s));
          }
        });
        return text + "], dtype=" + (n.is_double() ? "float64" : "float32") + ")";
      });
}

}  // namespace neurons_python
