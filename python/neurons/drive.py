"""Driving environments (filled in from the compiled part)."""
