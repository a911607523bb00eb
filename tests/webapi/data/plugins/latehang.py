#VERSION: 1.0
# Loads as usual until the file named by FWH_TEST_HANG_FILE exists; from
# then on it never finishes its import.

import os
import signal

if os.path.exists(os.environ.get('FWH_TEST_HANG_FILE', '')):
    while True:
        signal.pause()


class latehang(object):
    url = 'http://latehang.example'
    name = 'Late hang'

    def search(self, what, cat='all'):
        pass
