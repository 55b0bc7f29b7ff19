#!/usr/bin/env python3
"""The arithmetic of bench/e2e/run that its figures rest on: the order of the
rounds, each ratio taken within its round, the medians and ranges, the options
and the header's warning. Starts no process."""

import argparse
import contextlib
import importlib.machinery
import importlib.util
import io
import os
import types
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))


def load_run():
    loader = importlib.machinery.SourceFileLoader("bench_e2e_run", os.path.join(HERE, "run"))
    module = importlib.util.module_from_spec(importlib.util.spec_from_loader(loader.name, loader))
    loader.exec_module(module)
    return module


run = load_run()


def queued_runs(cpu_per_msg):
    """Pub/sub results of one system, one per round, with these CPU figures."""
    return [{"achieved_rate": 50.0, "p50_ms": 5.0, "p99_ms": 10.0, "delivered_frac": 1.0, "cpu_per_msg_us": cpu}
            for cpu in cpu_per_msg]


def row_of(rows, words):
    found = [line for line in rows if words in line]
    assert len(found) == 1, (words, rows)
    return found[0]


class RoundsTest(unittest.TestCase):
    def test_each_round_runs_every_system_once_in_order(self):
        calls = []

        def system(name):
            def measure():
                calls.append(name)
                return "%s%d" % (name, calls.count(name))
            return name, measure

        bench = types.SimpleNamespace(rounds=3)
        with contextlib.redirect_stderr(io.StringIO()):
            runs = run.Bench.alternate(bench, "t", [system("hub"), system("peer"), system("floor")])
        self.assertEqual(calls, ["hub", "peer", "floor"] * 3)
        self.assertEqual(runs, {"hub": ["hub1", "hub2", "hub3"], "peer": ["peer1", "peer2", "peer3"],
                                "floor": ["floor1", "floor2", "floor3"]})
        with contextlib.redirect_stderr(io.StringIO()):
            once = run.Bench.alternate(bench, "t", [system("hub")], rounds=1)
        self.assertEqual(once, {"hub": ["hub4"]})

    def test_median_and_range(self):
        cases = (([7.0], "7.0"),
                 ([3.0, 1.0, 2.0], "2.0 (1.0-3.0)"),
                 # An even count: the mean of the two middle values, not either of them.
                 ([10.0, 1.0, 3.0, 2.0], "2.5 (1.0-10.0)"))
        for samples, text in cases:
            self.assertEqual(run.spread(samples, "%.1f"), text)

    def test_a_ratio_is_taken_within_each_round(self):
        # The ratio of the medians would be 200/250 = 0.80 x, under the target; each
        # round's ratio (1.25, 0.80, 1.15) gives a median of 1.15 x, over it.
        results = {"hub50": queued_runs([100, 200, 300]), "floor50": queued_runs([80, 250, 260]),
                   "dbus50": queued_runs([300, 300, 300]), "zmq50": queued_runs([250, 400, 260])}
        rows = run.Table(results)
        rows.queued_rate(50)
        line = row_of(rows.rows, "over the floor's")
        # zmq's median (260) is the lower peer's; each round's hub over zmq: 0.40, 0.50, 1.15.
        self.assertIn("(zmq proxy)", line)
        self.assertIn("| 1.15 x (0.80 x-1.25 x); 0.50 x (0.40 x-1.15 x) |", line)
        self.assertTrue(line.endswith("| <= 1.1 x floor | **missed** |"), line)
        self.assertIn("median of 3 alternating rounds", line)

    def test_a_broadcast_round_pairs_the_hub_with_dbus_daemon_of_the_same_round(self):
        deliveries = run.SCALE_CLIENTS[-1] + 1
        hub = [{"cpu_per_msg_us": us * deliveries, "thread_cpu_per_msg_us": 900.0, "p50_ms": 9.0}
               for us in (8.0, 4.0)]
        dbus = [{"cpu_per_msg_us": us * deliveries} for us in (10.0, 4.0)]
        rows = run.Table({"scale1000": hub, "scale1000_dbus": dbus})
        rows.r.update({"scale%d" % n: hub[0] for n in run.SCALE_CLIENTS[:-1]})
        rows.r["micro"] = {n: 1.0 for n in run.SCALE_CLIENTS}
        rows.scale()
        # Rounds 0.80 x and 1.00 x: median 0.90 x, missed; the medians' ratio, 6/7, would be met.
        line = row_of(rows.rows, "CPU per delivery")
        self.assertIn("hub/dbus-daemon 0.90 x (0.80 x-1.00 x)", line)
        self.assertTrue(line.endswith("| **missed** |"), line)
        self.assertTrue(row_of(rows.rows, "1000 subscribed clients: worker CPU").endswith("| met |"))


class CommandLineTest(unittest.TestCase):
    def test_only_takes_known_sections(self):
        self.assertEqual(run.sections_list("relay,idle"), ["relay", "idle"])
        for text in ("relay,bogus", "", ","):
            with self.assertRaises(argparse.ArgumentTypeError):
                run.sections_list(text)

    def test_rounds_are_at_least_one(self):
        self.assertEqual(run.positive("4"), 4)
        with self.assertRaises(argparse.ArgumentTypeError):
            run.positive("0")

    def test_the_header_warns_above_a_load_of_one(self):
        saved = run.load_average
        try:
            for load, warned in ((0.99, False), (1.0, False), (1.01, True)):
                run.load_average = lambda load=load: [load, 0.5, 0.5]
                lines = run.machine()
                self.assertIn("logical CPUs", lines[0])
                self.assertEqual(any(line.startswith("WARNING:") for line in lines), warned, load)
        finally:
            run.load_average = saved


if __name__ == "__main__":
    unittest.main()
