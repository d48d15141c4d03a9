console.log('All page areas loaded');
