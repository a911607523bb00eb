#VERSION: 1.0
class broken(object):
    url = 'http://broken.example'
    name = 'Broken'

    def __init__(self):
        raise RuntimeError('cannot start')

    def search(self, what):
        pass
