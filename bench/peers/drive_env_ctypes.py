"""A thin ctypes binding of libdrive (drive/env.h) with the calling conventions of a gymnasium
environment: reset(seed=None) -> (obs, info), step(a) -> (obs, reward, terminated, truncated, info).

The comparison scripts use it where the Python module does not provide neurons.drive.Env. The
library is found from NEURONS_DRIVE_LIB (a path to libdrive.so), else in build/release."""
import ctypes
import os

import numpy as np

_ENDINGS = ["running", "crash", "reverse", "stall", "score floor", "step limit"]


class _Info(ctypes.Structure):
    _fields_ = [("steps", ctypes.c_uint64), ("blocks", ctypes.c_uint64), ("laps", ctypes.c_uint64),
                ("score", ctypes.c_int64), ("block", ctypes.c_int32), ("ending", ctypes.c_int32)]


def _library():
    path = os.environ.get("NEURONS_DRIVE_LIB")
    if not path:
        root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
        path = os.path.join(root, "build", "release", "drive", "env", "libdrive.so")
    lib = ctypes.CDLL(path)
    P = ctypes.c_void_p
    fp = ctypes.POINTER(ctypes.c_float)
    ub = ctypes.POINTER(ctypes.c_ubyte)
    lib.neurons_drive_last_error.restype = ctypes.c_char_p
    lib.neurons_drive_env_create.restype = P
    lib.neurons_drive_env_create.argtypes = [ctypes.c_char_p, ctypes.c_uint, ctypes.c_uint64]
    lib.neurons_drive_env_free.argtypes = [P]
    lib.neurons_drive_env_reset.argtypes = [P, ctypes.c_int64, fp, ctypes.POINTER(_Info)]
    lib.neurons_drive_env_step.argtypes = [P, ctypes.c_int32, fp, fp, ub, ub, ctypes.POINTER(_Info)]
    lib.neurons_drive_env_reset_start.restype = ctypes.c_int64
    lib.neurons_drive_env_reset_start.argtypes = [P, ctypes.c_uint, ctypes.c_uint32,
                                                  ctypes.c_uint64, fp, ctypes.POINTER(_Info)]
    return lib


_lib = _library()


class Env:
    def __init__(self, track="B", seed=0, max_steps=0):
        self._e = _lib.neurons_drive_env_create(track.encode(), seed % 2**32, max_steps)
        if not self._e:
            raise ValueError(_lib.neurons_drive_last_error().decode())
        self._obs = np.zeros(3, dtype=np.float32)
        self._optr = self._obs.ctypes.data_as(ctypes.POINTER(ctypes.c_float))
        self._reward = ctypes.c_float()
        self._term = ctypes.c_ubyte()
        self._trunc = ctypes.c_ubyte()
        self._info = _Info()

    def _info_dict(self):
        i = self._info
        return {"steps": i.steps, "blocks": i.blocks, "laps": i.laps, "score": i.score,
                "block": i.block, "ending": _ENDINGS[i.ending]}

    def reset(self, seed=None):
        if _lib.neurons_drive_env_reset(self._e, -1 if seed is None else seed, self._optr,
                                        ctypes.byref(self._info)) != 0:
            raise ValueError(_lib.neurons_drive_last_error().decode())
        return self._obs.copy(), self._info_dict()

    def reset_start(self, seed, purpose, episode):
        """drive_train's drivable start of episode `episode` of the set of `purpose` of a run
        with seed `seed`; info["redrawn"] counts the undrivable starts drawn again."""
        redrawn = _lib.neurons_drive_env_reset_start(self._e, seed % 2**32, purpose, episode,
                                                     self._optr, ctypes.byref(self._info))
        if redrawn < 0:
            raise ValueError(_lib.neurons_drive_last_error().decode())
        info = self._info_dict()
        info["redrawn"] = redrawn
        return self._obs.copy(), info

    def step(self, action):
        if _lib.neurons_drive_env_step(self._e, int(action), self._optr, ctypes.byref(self._reward),
                                       ctypes.byref(self._term), ctypes.byref(self._trunc),
                                       ctypes.byref(self._info)) != 0:
            raise ValueError(_lib.neurons_drive_last_error().decode())
        return (self._obs.copy(), float(self._reward.value), bool(self._term.value),
                bool(self._trunc.value), self._info_dict())

    def close(self):
        if self._e:
            _lib.neurons_drive_env_free(self._e)
            self._e = None

    def __del__(self):
        self.close()
