#VERSION: 1.5
# Never finishes its import.
import time

time.sleep(600)


class hangs(object):
    url = 'http://hangs.example'
    name = 'Hangs'
