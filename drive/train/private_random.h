// A random stream of one's own: while an object of this class lives, xrand and neurons_seed use
// a state of their own, and the process-wide sequence stands still; it goes on from where it
// stood once the object is gone. The library's generator is the C library's, whose state can be
// switched (initstate / setstate) and which rand draws from, so work such as a greedy
// evaluation can reset vehicles and seed its starts without moving a training run's draws.
// One thread at a time: the state switch is process-wide. The process should have seeded (or
// drawn) before: the clock seed of a first xrand made inside the stream would seed the stream.
#pragma once

#include <string>

namespace drive {

class private_random_stream {
 public:
  private_random_stream();
  ~private_random_stream();
  private_random_stream(const private_random_stream &) = delete;
  private_random_stream &operator=(const private_random_stream &) = delete;

 private:
  char *saved_;  // the process-wide state, given back at the end
  // the stream's own state: the size of the C library's default state, so it draws alike
  alignas(8) char state_[128];
};

}  // namespace drive

namespace drive {

// The process-wide sequence's state as bytes, so a run can stop and a later process go on with the
// very draws it would have made. adopt_process_random puts the sequence into a state the program
// holds (the C library's default kind and size, so every draw after it is what it would have
// been); call it once, before the process seeds or draws. save_process_random then gives that
// state, and restore_process_random puts saved bytes back (false when they are not such a state).
// Not inside a private_random_stream.
void adopt_process_random();
std::string save_process_random();
bool restore_process_random(const std::string &bytes);

}  // namespace drive
