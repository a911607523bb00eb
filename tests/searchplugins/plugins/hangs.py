#VERSION: 1.5
# Never finishes its import.
import signal

# blocks until a signal ends it: the framework's time limit or a kill
while True:
    signal.pause()


class hangs(object):
    url = 'http://hangs.example'
    name = 'Hangs'
