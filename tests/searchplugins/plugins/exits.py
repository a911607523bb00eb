#VERSION: 1.5
# Ends the interpreter while it is imported.
import sys

sys.exit(3)


class exits(object):
    url = 'http://exits.example'
    name = 'Exits'
