"""The rpcgen-generated VXI-11 client (VARNEL_VXI11_CLIENT) against the
emulator (VARNEL_EMULATOR), its portmapper on a free port: the client goes
to the core channel by its port and to the abort channel that create_link
names."""
import os
import subprocess

import emulator_process


def test_rpcgen_client_against_the_emulator():
    proc, _, lines = emulator_process.start_with(["vxi11"], "--vxi11", "--vxi11-portmapper-port", "0", "--transcript")
    try:
        words = lines["vxi11"].split()  # ADDR portmapper PORT core PORT abort PORT
        core = words[words.index("core") + 1]
        run = subprocess.run([os.environ["VARNEL_VXI11_CLIENT"], core], capture_output=True, text=True, timeout=60)
    finally:
        transcript = emulator_process.stop(proc)
    assert run.returncode == 0, run.stderr
    assert run.stdout == "all held\n"
    for expected in ["create_link inst0", "< *IDN?", "> QVX M1 LOAD 1.05", "< CC 2", "device clear", "< *TRG",
                     "locked", "unlocked", "read timed out after 150 ms", "aborted (device_abort)", "destroy_link"]:
        assert expected in transcript
