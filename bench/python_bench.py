#!/usr/bin/python3
"""The Python layer's speed beside PyVISA with PyVISA-py, the client a
Python user would otherwise pick, on one local responder (bench_responder),
with client and responder pinned to one core.

    bench/python_bench.py --responder build/bench/bin/bench_responder \
        --library build/bench/lib/libVarnel_64.so [--rounds 5] [--seconds 0.3] [--cpu 0]

Each round runs every case once, in turn, for about --seconds; the figures are
the medians over the rounds. Rows:
  set/varnel          load.constant_current = 2.5
  set/pyvisa-py       inst.write("CC 2.5")
  measure/varnel      load.measure_voltage()
  measure/pyvisa-py   float(inst.query("MV"))
  sim-set/varnel      load.constant_current = 2.5 on a simulated Load
  sim-set/ctypes      Varnel_SetConstantCurrent(vi, 2.5) through ctypes, by hand
Client CPU is this process's CPU time (the responder runs in its own)."""
import argparse
import ctypes
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "python"))


def timed(step, seconds):
    """Runs step in batches for about seconds: (calls per second, client CPU per call in us)."""
    calls, batch = 0, 200
    wall0, cpu0 = time.perf_counter(), time.process_time()
    deadline = wall0 + seconds
    while True:
        for _ in range(batch):
            step()
        calls += batch
        if time.perf_counter() >= deadline:
            break
    wall, cpu = time.perf_counter() - wall0, time.process_time() - cpu0
    return calls / wall, cpu / calls * 1e6


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--responder", required=True)
    parser.add_argument("--library", required=True)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--seconds", type=float, default=0.3)
    parser.add_argument("--cpu", type=int, default=0)
    args = parser.parse_args(argv)
    if not 1 <= args.rounds <= 50 or not 0 < args.seconds <= 10:
        parser.error("--rounds in 1..50 and --seconds in (0, 10]")
    os.environ["VARNEL_LIBRARY"] = args.library
    os.sched_setaffinity(0, {args.cpu})  # the responder, started below, inherits it

    import pyvisa
    import varnel

    responder = subprocess.Popen([args.responder], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        port = int(responder.stdout.readline().split()[1])
        resource = f"TCPIP::127.0.0.1::{port}::SOCKET"
        load = varnel.Load(resource, id_query=False)
        simulated = varnel.Load("Sim", simulate=True)
        manager = pyvisa.ResourceManager("@py")
        inst = manager.open_resource(resource, read_termination="\n", write_termination="\n")
        bare = varnel.library().cdll.Varnel_SetConstantCurrent
        bare.argtypes, bare.restype = (ctypes.c_uint32, ctypes.c_double), ctypes.c_int32
        vi = simulated.handle

        def varnel_set():
            load.constant_current = 2.5

        def simulated_set():
            simulated.constant_current = 2.5

        cases = {
            "set/varnel": varnel_set,
            "set/pyvisa-py": lambda: inst.write("CC 2.5"),
            "measure/varnel": load.measure_voltage,
            "measure/pyvisa-py": lambda: float(inst.query("MV")),
            "sim-set/varnel": simulated_set,
            "sim-set/ctypes": lambda: bare(vi, 2.5),
        }
        results = {name: [] for name in cases}
        for _ in range(args.rounds):
            for name, step in cases.items():
                results[name].append(timed(step, args.seconds))
                if name.startswith("set/"):
                    load.measure_voltage()  # the responder has taken every line written
        inst.close()
        manager.close()
        load.close()
        simulated.close()
    finally:
        responder.stdin.close()
        try:
            responder.wait(10)
        except subprocess.TimeoutExpired:
            responder.kill()
            responder.wait()

    median = {name: (statistics.median(r for r, _ in runs), statistics.median(c for _, c in runs))
              for name, runs in results.items()}
    print(f"Python {sys.version.split()[0]}, pinned to core {args.cpu}, "
          f"{args.rounds} interleaved rounds of {args.seconds:g} s, medians")
    print(f"{'case':<20} {'calls/s':>10} {'wall us':>9} {'client CPU us':>14}")
    for name, (rate, cpu) in median.items():
        print(f"{name:<20} {rate:>10.0f} {1e6 / rate:>9.2f} {cpu:>14.2f}")
    set_cpu = median["set/varnel"][1] / median["set/pyvisa-py"][1]
    measure_rate = median["measure/varnel"][0] / median["measure/pyvisa-py"][0]
    sim = median["sim-set/varnel"][1] / median["sim-set/ctypes"][1]
    print(f"ratio set client CPU varnel / pyvisa-py      {set_cpu:.2f}  (target <= 1.00: "
          f"{'met' if set_cpu <= 1.0 else 'missed'})")
    print(f"ratio measure rate varnel / pyvisa-py        {measure_rate:.2f}  (target >= 1.60: "
          f"{'met' if measure_rate >= 1.6 else 'missed'})")
    print(f"ratio simulated set CPU varnel / bare ctypes {sim:.2f}  (information)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
