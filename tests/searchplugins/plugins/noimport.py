#VERSION: 1.5
# Fails while it is imported.
import module_that_does_not_exist


class noimport(object):
    url = 'http://noimport.example'
    name = 'No import'
