#VERSION: 1.0
# Gives one result, then takes its time.

import time

from siftprinter import prettyPrinter


class sleeper(object):
    url = 'http://sleeper.example'
    name = 'Sleeper'

    def search(self, what, cat='all'):
        prettyPrinter({'link': 'l', 'name': 'n', 'size': '1', 'seeds': 1, 'leech': 1, 'engine_url': self.url})
        time.sleep(600)
