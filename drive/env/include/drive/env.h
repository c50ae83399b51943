/* The driving track as an environment for any agent: one track (neurons_drive_env) or many
 * stepped together (neurons_drive_vec_env), with the vehicle, the rewards and the episode ends of
 * drive_train's simulation. Link with -ldrive (pkg-config drive, or find_package(drive) and the
 * target drive::drive).
 *
 * ---- the task ----
 * Tracks: "A", "B", "C", "D" and "E", the five closed tracks of drive_train, whose blocks follow
 *   one another in lap order from block 0, where every episode starts.
 * Observation: NEURONS_DRIVE_OBS = 3 floats, the vehicle's three distance sensors exactly as
 *   drive_train's agent reads them: element 0 looks 45 degrees to the left of the heading,
 *   element 1 straight ahead, element 2 45 degrees to the right; each is the distance to the
 *   edge of the track in whole unit steps, / 10, capped at 49, / 50: a value in [0, 0.98].
 * Actions: NEURONS_DRIVE_ACTIONS = 3 whole numbers: 0 turns the heading by -3 degrees, 1 keeps it,
 *   2 turns it by +3 degrees, before the vehicle moves one unit. Any other value is refused.
 * Reward of a step: +100 on entering the next block of the lap; -1000 on a crash (the front
 *   sensor reads 0.08 or less), on driving back into the previous block (reverse), and on a
 *   stall (more than 2000 consecutive steps without entering a new block); 0 otherwise.
 * terminated: the step ended the episode by the vehicle's own rules: a crash, a reverse, a stall,
 *   or the episode's score (its summed rewards) falling below -25000. The stall sets terminated,
 *   not truncated: it is one of the task's own outcomes, with its -1000, and drive_train's
 *   learners take it as the end of the episode (no value estimated beyond it). An agent that
 *   prefers to treat it as a cut can tell it by info.ending == NEURONS_DRIVE_STALL.
 * truncated: the step was the episode's max_steps-th (a limit set at creation; 0 = none) and did
 *   not terminate it. At most one of the two flags is set.
 * info: neurons_drive_info below: steps, blocks entered, laps, score, the block holding the
 *   vehicle, and the ending.
 *
 * ---- the same bits as drive_train ----
 * The vehicle is drive_train's own code (its reset placement, motion, sensors and rewards), so for
 * a given start and the same actions every observation, reward and flag is the same bits. Starts
 * come from a random stream each environment owns (never the library's process-wide one, so any
 * number of environments on any number of threads stay independent and repeatable): the C
 * library's additive generator with a state of 128 bytes, which is what drive_train's draws come
 * from. A reset with seed s reseeds the stream with s and makes the same three draws (x, y,
 * heading) as drive_train's reset after neurons_seed(s), so it puts the vehicle exactly where
 * drive_train does. drive_train's greedy evaluations start episode k of a set from a seed hashed
 * from the run's seed S, the set's purpose and k, drawing again while the start is undrivable:
 * neurons_drive_env_reset_start(e, S, purpose, k, ...) below puts e at the very start that
 * drive_train drives as episode k of that set (the held-out episodes of a training run with
 * --seed=S: purpose NEURONS_DRIVE_STARTS_HELD_OUT; --eval=N and --watch --eval=N with --seed=S:
 * NEURONS_DRIVE_STARTS_EVAL), and tells how many starts it drew again, so an outside agent is
 * scored on the same drivable starts as drive_train's summary. As with the C library's
 * generator, seeds 0 and 1 give the same stream. (drive_train's training episodes draw their
 * starts from its one stream, between the draws of the agent's exploration and minibatches; an
 * environment reset with -1 draws from its own, so a training run of drive_train meets other
 * starts than an agent trained on an environment with the same seed.)
 *
 * ---- errors ----
 * Every function that can fail returns a null pointer or -1, leaves the environment as it was,
 * and sets a one-line reason read by neurons_drive_last_error(); nothing here prints or ends the
 * process for a bad argument or state. (Memory running out while a track is built ends the
 * process, as it does in the library's and the simulation's own allocations.) The reason belongs
 * to the calling thread and stays until that thread's next failure.
 *
 * ---- threads ----
 * One environment may be used by one thread at a time; different environments on different
 * threads need no locking. A vector environment steps its tracks on worker threads it owns (see
 * below); its functions too are called from one thread at a time.
 *
 * The header is valid C11 and C++20; every name has C linkage. */
#ifndef NEURONS_DRIVE_ENV_H
#define NEURONS_DRIVE_ENV_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define NEURONS_DRIVE_API __attribute__((visibility("default")))

#define NEURONS_DRIVE_OBS 3
#define NEURONS_DRIVE_ACTIONS 3

/* How an episode ended; NEURONS_DRIVE_RUNNING while it goes on. */
typedef enum neurons_drive_ending {
  NEURONS_DRIVE_RUNNING = 0,
  NEURONS_DRIVE_CRASH = 1,       /* terminated: the front sensor at 0.08 or less */
  NEURONS_DRIVE_REVERSE = 2,     /* terminated: back into the previous block */
  NEURONS_DRIVE_STALL = 3,       /* terminated: more than 2000 steps without a new block */
  NEURONS_DRIVE_SCORE_FLOOR = 4, /* terminated: the score fell below -25000 */
  NEURONS_DRIVE_STEP_LIMIT = 5   /* truncated: max_steps steps */
} neurons_drive_ending;

/* The state of an episode, after a reset or a step. */
typedef struct neurons_drive_info {
  uint64_t steps;  /* steps since the reset */
  uint64_t blocks; /* blocks entered after the start, as drive_train counts them: the first entry
                      into block 0 (the start's own block) is not counted */
  uint64_t laps;   /* blocks / the track's number of blocks */
  int64_t score;   /* the rewards of the episode summed */
  int32_t block;   /* the block that holds the vehicle (the first in lap order), -1 when none */
  int32_t ending;  /* a neurons_drive_ending */
} neurons_drive_info;

typedef struct neurons_drive_env neurons_drive_env;
typedef struct neurons_drive_vec_env neurons_drive_vec_env;

/* The reason of the calling thread's last failure, "" when none has failed; valid until that
 * thread's next failure. Never null. */
NEURONS_DRIVE_API const char *neurons_drive_last_error(void);

/* The number of blocks of a track ("A" to "E"), or -1 for another name. */
NEURONS_DRIVE_API int64_t neurons_drive_track_blocks(const char *track);

/* The purposes of drive_train's sets of greedy starts; each draws starts of its own from one seed. */
#define NEURONS_DRIVE_STARTS_EVALUATION 1 /* the evaluations during training (--eval-every) */
#define NEURONS_DRIVE_STARTS_SECOND 2     /* the second set of a pair that ties or beats the kept one */
#define NEURONS_DRIVE_STARTS_HELD_OUT 3   /* the kept pair's held-out score at the end of a run */
#define NEURONS_DRIVE_STARTS_EVAL 4       /* --eval=N after training, and --watch --eval=N */

/* Starts drawn for one episode at most: the last is driven even when undrivable. */
#define NEURONS_DRIVE_MOST_START_DRAWS 1000

/* The seed of drive_train's start for attempt a (0, then 1, 2, ... for a start drawn again) of
 * episode k of the set of a purpose, with the run's seed S: splitmix64 applied in turn to S, to
 * the previous value xor the purpose, xor k, xor a; the 64 bits folded to 32 (low xor high), 0
 * mapped to 1. Any purpose is accepted (drive_train's are the four above). reset(e, that seed)
 * puts e at that attempt's start. */
NEURONS_DRIVE_API unsigned neurons_drive_start_seed(unsigned seed, uint32_t purpose,
                                                    uint64_t episode, uint64_t attempt);

/* Whether a start is drivable: some action (0, 1 or 2) does not end the episode on its first
 * step. 1 or 0 for the start that reset(seed) gives on track; -1 for an unknown track. */
NEURONS_DRIVE_API int neurons_drive_start_drivable(const char *track, unsigned seed);

/* ---- one track ---- */

/* A new environment on track ("A" to "E"), its stream seeded with seed, episodes cut after
 * max_steps steps (0: never). No episode runs yet: reset it before the first step. Refused
 * (null): a null or unknown track name. Free it with neurons_drive_env_free. */
NEURONS_DRIVE_API neurons_drive_env *neurons_drive_env_create(const char *track, unsigned seed,
                                                              uint64_t max_steps);

/* Frees e; null is accepted. */
NEURONS_DRIVE_API void neurons_drive_env_free(neurons_drive_env *e);

/* Starts a new episode (whether or not one was running). seed from 0 to 4294967295 first reseeds
 * the stream with it; seed -1 takes the start from where the stream stands. The vehicle is placed
 * at a whole offset in the lower left quarter of block 0 with a heading from -25 to 24 degrees,
 * from three draws of the stream. obs (3 floats) receives the first observation; info, when not
 * null, the episode's state (steps 0, ending RUNNING). Returns 0, or -1 when refused: a null e or
 * obs, or a seed below -1 or above 4294967295. */
NEURONS_DRIVE_API int neurons_drive_env_reset(neurons_drive_env *e, int64_t seed, float *obs,
                                              neurons_drive_info *info);

/* Starts episode k of drive_train's set of a purpose with the run's seed S, as drive_train's
 * greedy evaluation does: reset with neurons_drive_start_seed(S, purpose, k, a) for a = 0, 1, ...
 * until the start is drivable (or NEURONS_DRIVE_MOST_START_DRAWS starts were drawn: the last is
 * taken). Afterwards e is exactly as after neurons_drive_env_reset(e, that seed, ...), its stream
 * included. obs and info as for neurons_drive_env_reset. Returns the number of starts drawn again
 * (a, 0 when the first was drivable), which drive_train reports as redrawn; -1 when refused (a
 * null e or obs). */
NEURONS_DRIVE_API int64_t neurons_drive_env_reset_start(neurons_drive_env *e, unsigned seed,
                                                        uint32_t purpose, uint64_t episode,
                                                        float *obs, neurons_drive_info *info);

/* One step with action (0, 1 or 2). obs (3 floats) receives the observation after the step,
 * reward the step's reward, terminated and truncated the flags (0 or 1), info (may be null) the
 * episode's state, with its ending once either flag is set. Every output but info must be given.
 * Returns 0, or -1 when refused: a null argument, an action other than 0, 1 or 2, no episode
 * running (never reset, or ended by an earlier step: reset it). */
NEURONS_DRIVE_API int neurons_drive_env_step(neurons_drive_env *e, int32_t action, float *obs,
                                             float *reward, unsigned char *terminated,
                                             unsigned char *truncated, neurons_drive_info *info);

/* The episode's state now (as the last reset or step gave it). -1 when e or info is null. */
NEURONS_DRIVE_API int neurons_drive_env_info(const neurons_drive_env *e, neurons_drive_info *info);

/* A text picture of the current frame: one line naming the track, the step, the score, the
 * blocks and laps and the ending; one line with the three readings; then the track drawn on a
 * grid of cells (the scale of drive_train's display), '.' on the track, ' ' off it, '@' where the
 * vehicle is; every line ends with '\n'. As snprintf does, at most size - 1 characters are
 * written to out, then a terminator (nothing when size is 0; out may then be null), and the
 * length of the whole picture is returned, so a second call with a larger buffer gets it all.
 * -1 when e is null, or out is null with size > 0; an environment never reset is drawn without
 * the vehicle. */
NEURONS_DRIVE_API int64_t neurons_drive_env_render(const neurons_drive_env *e, char *out,
                                                   size_t size);

/* ---- many tracks ---- */

/* n environments on track, stepped together: track i is exactly
 * neurons_drive_env_create(track, seed + i (mod 2^32), max_steps), reset on its own as soon as an
 * episode ends (by a reset with seed -1, so from its own stream). threads: the number of threads
 * that share a step, the caller's included; 0 chooses it: one thread for every 32 tracks (a track's
 * step takes a fraction of a microsecond, so fewer tracks per thread do not pay for waking it),
 * at most the machine's processors, at least one. The threads beyond the caller's are started
 * here and kept, waiting, until neurons_drive_vec_env_free; how the tracks are shared among them
 * changes no result. Refused (null): a null or unknown track, n = 0 or above 2^20, threads above
 * 256, or threads that cannot be started. */
NEURONS_DRIVE_API neurons_drive_vec_env *neurons_drive_vec_env_create(const char *track, size_t n,
                                                                      unsigned seed,
                                                                      uint64_t max_steps,
                                                                      size_t threads);

/* Stops the threads and frees v; null is accepted. */
NEURONS_DRIVE_API void neurons_drive_vec_env_free(neurons_drive_vec_env *v);

/* The number of tracks, and the number of threads that share a step (the caller's included);
 * 0 for a null v. */
NEURONS_DRIVE_API size_t neurons_drive_vec_env_size(const neurons_drive_vec_env *v);
NEURONS_DRIVE_API size_t neurons_drive_vec_env_threads(const neurons_drive_vec_env *v);

/* Resets every track: with seed from 0 to 4294967295, track i reseeded with seed + i (mod 2^32);
 * with -1, each from its own stream. obs (n x 3 floats, track after track) receives the first
 * observations; infos (n records, may be null) their states. Returns 0, or -1 when refused (null
 * v or obs, a seed out of range). */
NEURONS_DRIVE_API int neurons_drive_vec_env_reset(neurons_drive_vec_env *v, int64_t seed,
                                                  float *obs, neurons_drive_info *infos);

/* One step of every track, track i with actions[i]. Arrays of n (n x 3 for observations):
 * rewards, terminated and truncated receive each track's step as neurons_drive_env_step gives it.
 * A track whose step ended its episode is reset at once (from its own stream): its row of obs is
 * then the new episode's first observation, its row of final_obs the ended episode's last one,
 * and its infos record the ended episode's final state (its ending set); for a track that goes on,
 * the final_obs row equals its obs row. infos and final_obs may be null. All actions are checked
 * before any track moves: one outside 0..2 refuses the whole step (-1, nothing changed, the
 * reason names the track). Also refused: a null v, actions, obs, rewards, terminated or truncated,
 * and a vector environment never reset. Returns 0 otherwise. */
NEURONS_DRIVE_API int neurons_drive_vec_env_step(neurons_drive_vec_env *v, const int32_t *actions,
                                                 float *obs, float *rewards,
                                                 unsigned char *terminated,
                                                 unsigned char *truncated,
                                                 neurons_drive_info *infos, float *final_obs);

/* Track i's text picture, as neurons_drive_env_render draws it; -1 also for i >= n. */
NEURONS_DRIVE_API int64_t neurons_drive_vec_env_render(const neurons_drive_vec_env *v, size_t i,
                                                       char *out, size_t size);

#ifdef __cplusplus
}
#endif

#endif /* NEURONS_DRIVE_ENV_H */
