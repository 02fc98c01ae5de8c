"""The package's version, which the files it writes name as their creator."""

__version__ = "2.0.0"
